/*
 * Turns a list of accounts into a password-encrypted backup and back. Encryption writes the
 * entries as JSON text, derives a 256-bit key from the password with Argon2id and a fresh salt,
 * then seals the text with AES-256-GCM under a fresh nonce. Decryption checks the format tag and
 * nonce, derives the key again from the salt and costs stored with the file, opens the ciphertext
 * and parses the JSON. Failures travel as message texts in std::expected, and buffers holding
 * plaintext or key bytes are wiped along the way.
 */
#include "backup/backup.hpp"

#include <argon2.h>
#include <openssl/evp.h>
#include <sys/mman.h>
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/json_util.hpp"
#include "base/messages.hpp"
#include "base/secret.hpp"

namespace sorvik::backup {
namespace {

using Json = nlohmann::ordered_json;

// The writer draws salts of this size, while derive_key accepts any salt from kMinSaltSize up, so
// files with an 8-byte salt still open.
constexpr std::size_t kSaltSize = 16;
// Used for writing and demanded exactly when reading; changing it makes existing files fail the
// nonce check in decrypt_entries.
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
constexpr std::size_t kMinSaltSize = 8;
// 16777215, the same ceiling libargon2 puts on lanes.
constexpr std::uint32_t kMaxLanes = (1U << 24) - 1;
// Lanes are computed by parallel threads, but never more threads than cores:
// extra ones only contend (measured: 4 lanes on 2 cores run faster with 2).
// The result does not depend on the number of threads.
std::uint32_t thread_count(std::uint32_t lanes) {
  constexpr std::uint32_t kMaxThreads = 64;
  // hardware_concurrency may return 0 when the count is unknown; the floor of 1 keeps that from
  // becoming zero threads, which Argon2 refuses.
  const std::uint32_t cores = std::max(1U, std::thread::hardware_concurrency());
  // For example, 100 lanes on a 128-core machine give 64 threads, and 1 lane gives 1 whatever the
  // machine.
  return std::min({lanes, cores, kMaxThreads});
}
// GCM's limit on one message (2^36 bytes, rounded as NIST states it).
constexpr std::uint64_t kMaxPlaintext = 1ULL << 36;

// The span only borrows the text, so the string behind it must outlive every use of the bytes.
std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

using secret::wipe;
using secret::WipeOnExit;

std::expected<std::vector<std::uint8_t>, std::string> random_bytes(std::size_t count) {
  std::vector<std::uint8_t> out(count);
  std::size_t filled = 0;
  // getrandom may deliver fewer bytes than asked or be interrupted by a signal: a short read moves
  // filled forward, EINTR tries again, and any other error ends the call, so a partly filled
  // buffer is never returned.
  while (filled < count) {
    const ssize_t got = ::getrandom(out.data() + filled, count - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(msg::text(msg::Id::backup_no_random, {std::strerror(errno)}));
    }
    filled += static_cast<std::size_t>(got);
  }
  return out;
}

// The reasons are libargon2's own words for the refusals it would make,
// passed on as it passes its texts.
std::expected<void, std::string> check_costs(const KdfParams& params) {
  const auto invalid = [](const char* error) {
    return std::unexpected(msg::text(msg::Id::backup_argon2_invalid, {error}));
  };
  // Widened to 64 bits so that the product with time_cost further down cannot wrap around.
  const std::uint64_t memory = params.mem_cost_kib;
  // Argon2 needs at least 8 KiB per lane: 4 lanes need 32 KiB. With 0 lanes the second test is
  // never true, so the plain minimum of 8 is tested too and zero lanes get their own message
  // below.
  if (memory < 8 || memory < 8ULL * params.parallelism) return invalid("memory cost is too small");
  if (params.time_cost == 0) return invalid("time cost is too small");
  if (params.parallelism == 0) return invalid("not enough threads");
  if (params.parallelism > kMaxLanes) return invalid("too many threads");
  // The costs may come from a backup file, so memory and total work are capped before anything is
  // allocated or computed.
  if (memory > kMaxMemCostKib) {
    return std::unexpected(msg::text(msg::Id::backup_too_much_memory, {memory, kMaxMemCostKib}));
  }
  // Work is memory times passes: 65536 KiB with 3 passes counts as 196608 KiB.
  if (memory * params.time_cost > kMaxWorkKib) {
    return std::unexpected(msg::text(msg::Id::backup_too_much_work, {params.time_cost, memory, kMaxWorkKib}));
  }
  return {};
}

struct CipherContext {
  // Runs on every way out of seal and open; EVP_CIPHER_CTX_free also clears the key material held
  // in the context.
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherPtr = std::unique_ptr<EVP_CIPHER_CTX, CipherContext>;

// EVP takes int lengths: feed large inputs in pieces.
template <typename Update>
bool update_in_chunks(std::span<const std::uint8_t> in, std::uint8_t* out, Update update) {
  // 1 GiB fits a signed 32-bit int. An input of 2.5 GiB goes through as pieces of 1, 1 and 0.5
  // GiB.
  constexpr std::size_t kChunk = 1U << 30;
  // Empty input makes no call at all and counts as success.
  for (std::size_t done = 0; done < in.size();) {
    const std::size_t piece = std::min(kChunk, in.size() - done);
    int written = 0;
    // Output advances by the input length, not by written: this holds for GCM, which gives one
    // byte out for each byte in, but would not for a padded block mode.
    if (update(out + done, &written, in.data() + done, static_cast<int>(piece)) != 1) return false;
    done += piece;
  }
  return true;
}

// Argon2 walks its whole memory at random: backed by 2 MiB pages it spends
// far less time on TLB misses than on 4 KiB pages. The library wipes the
// memory itself before handing it back.
constexpr std::size_t kHugePage = 2U << 20;

// Allocation callback for libargon2. It maps one huge page more than needed, so that a 2 MiB
// boundary with bytes free after it surely lies inside, then trims both ends.
int map_memory(std::uint8_t** memory, std::size_t bytes) {
  *memory = nullptr;
  const std::size_t padded = bytes + kHugePage;
  void* mapped = ::mmap(nullptr, padded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // The pointer was set to null above, so a failed mapping leaves the caller no stale address.
  if (mapped == MAP_FAILED) return ARGON2_MEMORY_ALLOCATION_ERROR;
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  // Rounds up to the next 2 MiB boundary: a start of 0x201000 becomes 0x400000, and a start
  // already on a boundary stays.
  const std::uintptr_t aligned = (start + kHugePage - 1) & ~(std::uintptr_t{kHugePage} - 1);
  // Give back the unaligned head and the tail beyond the block.
  if (aligned > start) ::munmap(mapped, aligned - start);
  // In that example the head is 0x1FF000 bytes, which leaves a tail of 0x1000. The head is always
  // shorter than kHugePage, so the subtraction cannot go below zero.
  const std::size_t tail = padded - (aligned - start) - bytes;
  // munmap needs a page-aligned address, so bytes must be a whole number of pages. libargon2 asks
  // for 1 KiB blocks in multiples of four per lane, which fits 4 KiB pages.
  if (tail > 0) ::munmap(reinterpret_cast<void*>(aligned + bytes), tail);
  ::madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
  *memory = reinterpret_cast<std::uint8_t*>(aligned);
  return ARGON2_OK;
}

// Head and tail are already unmapped, so the aligned pointer and the requested size describe
// exactly what is left.
void unmap_memory(std::uint8_t* memory, std::size_t bytes) { ::munmap(memory, bytes); }

// The three members every reader of the format knows, then the auto-type
// flag where it is known, which readers that skip unknown members pass over.
Json entry_json(const serial::BackupEntry& entry) {
  // The ordered JSON type keeps members in the order they are added here.
  Json out{{"name", entry.name}, {"username", entry.username}, {"password", entry.password}};
  if (entry.auto_type) out["auto_type"] = *entry.auto_type;
  return out;
}

// Walks arrays and objects down to their string values and wipes them in place.
void wipe_strings(Json& value) {
  if (value.is_string()) {
    // get_ref reaches the stored string itself; get would return a copy and leave the original
    // untouched.
    wipe(value.get_ref<std::string&>());
  } else if (value.is_structured()) {
    for (auto& element : value) wipe_strings(element);
  }
}

}  // namespace

// Each Key wipes its own bytes when it goes, so functions that hold one need no cleanup on their
// error paths.
Key::~Key() { wipe(bytes_); }

// Wipes the texts only; the entries stay in the vector.
void wipe_entries(std::vector<serial::BackupEntry>& entries) {
  for (auto& entry : entries) {
    wipe(entry.name);
    wipe(entry.username);
    wipe(entry.password);
  }
}

namespace detail {

// Thin layer over libargon2 that also takes a secret and associated data, which derive_key leaves
// empty. Errors are the bare reason; derive_key wraps them in a full message.
std::expected<std::vector<std::uint8_t>, std::string> argon2id(std::span<const std::uint8_t> password,
                                                               std::span<const std::uint8_t> salt,
                                                               std::span<const std::uint8_t> secret,
                                                               std::span<const std::uint8_t> associated,
                                                               std::uint32_t mem_cost_kib, std::uint32_t time_cost,
                                                               std::uint32_t parallelism, std::size_t tag_length) {
  constexpr std::size_t kMax32 = 0xFFFFFFFFU;
  // The context stores lengths in 32 bits; without this check the casts below would silently cut a
  // longer input short.
  if (password.size() > kMax32 || salt.size() > kMax32 || secret.size() > kMax32 || associated.size() > kMax32) {
    return std::unexpected(std::string("input is too long"));
  }
  std::vector<std::uint8_t> tag(tag_length);
  // libargon2 takes non-const pointers but only reads them (no clear flags set).
  argon2_context context{};
  context.out = tag.data();
  context.outlen = static_cast<std::uint32_t>(tag.size());
  context.pwd = const_cast<std::uint8_t*>(password.data());
  context.pwdlen = static_cast<std::uint32_t>(password.size());
  context.salt = const_cast<std::uint8_t*>(salt.data());
  context.saltlen = static_cast<std::uint32_t>(salt.size());
  context.secret = const_cast<std::uint8_t*>(secret.data());
  context.secretlen = static_cast<std::uint32_t>(secret.size());
  context.ad = const_cast<std::uint8_t*>(associated.data());
  context.adlen = static_cast<std::uint32_t>(associated.size());
  context.t_cost = time_cost;
  context.m_cost = mem_cost_kib;
  // Lanes are part of what is computed: another number gives another key, unlike threads.
  context.lanes = parallelism;
  context.threads = thread_count(parallelism);
  // The version also enters the result, so changing it would make the keys of existing backups
  // come out different.
  context.version = ARGON2_VERSION_13;
  context.flags = ARGON2_DEFAULT_FLAGS;
  context.allocate_cbk = map_memory;
  context.free_cbk = unmap_memory;
  const int status = argon2_ctx(&context, Argon2_id);
  if (status != ARGON2_OK) {
    wipe(tag);
    return std::unexpected(std::string(argon2_error_message(status)));
  }
  return tag;
}

// Returns the ciphertext with the 16-byte tag behind it: 100 bytes of plaintext give 116. A nonce
// must not be used twice with the same key.
std::expected<std::vector<std::uint8_t>, std::string> seal(std::span<const std::uint8_t, 32> key,
                                                           std::span<const std::uint8_t> nonce,
                                                           std::span<const std::uint8_t> plaintext) {
  const auto failed = [] { return std::unexpected(msg::text(msg::Id::backup_encryption_failed)); };
  if (plaintext.size() > kMaxPlaintext || nonce.empty()) return failed();
  CipherPtr ctx(EVP_CIPHER_CTX_new());
  // The order matters: choose the cipher, set the nonce length, and only then hand over key and
  // nonce, because the last call reads as many nonce bytes as the length set before.
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data()) != 1) {
    return failed();
  }
  std::vector<std::uint8_t> out(plaintext.size() + kTagSize);
  int final_length = 0;
  if (!update_in_chunks(plaintext, out.data(),
                        [&](std::uint8_t* o, int* n, const std::uint8_t* i, int l) {
                          return EVP_EncryptUpdate(ctx.get(), o, n, i, l);
                        }) ||
      EVP_EncryptFinal_ex(ctx.get(), out.data() + plaintext.size(), &final_length) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, out.data() + plaintext.size()) != 1) {
    return failed();
  }
  return out;
}

// Reverses seal. Every failure gives the same wrong-password message, since GCM cannot tell a
// wrong key from altered data.
std::expected<std::vector<std::uint8_t>, std::string> open(std::span<const std::uint8_t, 32> key,
                                                           std::span<const std::uint8_t> nonce,
                                                           std::span<const std::uint8_t> sealed) {
  const auto refused = [] { return std::unexpected(msg::text(msg::Id::backup_wrong_password)); };
  // Anything shorter than a tag cannot come from seal; exactly 16 bytes is a valid sealing of
  // empty plaintext.
  if (sealed.size() < kTagSize || nonce.empty()) return refused();
  const std::size_t length = sealed.size() - kTagSize;
  CipherPtr ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data()) != 1) {
    return refused();
  }
  std::vector<std::uint8_t> plain(length);
  std::array<std::uint8_t, kTagSize> tag{};
  std::copy(sealed.begin() + static_cast<std::ptrdiff_t>(length), sealed.end(), tag.begin());
  int final_length = 0;
  // The tag must be set before the final call, which compares it; bytes written to plain by the
  // updates count for nothing until that call succeeds.
  const bool ok = update_in_chunks(sealed.first(length), plain.data(),
                                   [&](std::uint8_t* o, int* n, const std::uint8_t* i, int l) {
                                     return EVP_DecryptUpdate(ctx.get(), o, n, i, l);
                                   }) &&
                  EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1 &&
                  EVP_DecryptFinal_ex(ctx.get(), plain.data() + length, &final_length) == 1;
  if (!ok) {
    // Unauthenticated output must not outlive the failed check.
    wipe(plain);
    return refused();
  }
  return plain;
}

}  // namespace detail

std::expected<Key, std::string> derive_key(std::string_view password, const KdfParams& params) {
  // Must come before the derivation, which allocates and computes according to these numbers.
  if (auto checked = check_costs(params); !checked) return std::unexpected(checked.error());
  const auto failed = [](const std::string& error) {
    return std::unexpected(msg::text(msg::Id::backup_key_derivation_failed, {error}));
  };
  if (params.salt.size() < kMinSaltSize) return failed("salt is too short");
  // The tag length of 32 is the AES-256 key size and has to match the bytes of Key that it is
  // copied into.
  auto tag = detail::argon2id(as_bytes(password), params.salt, {}, {}, params.mem_cost_kib, params.time_cost,
                              params.parallelism, 32);
  if (!tag) return failed(tag.error());
  WipeOnExit wipe_tag{*tag};
  Key key;
  std::copy(tag->begin(), tag->end(), key.bytes().begin());
  return key;
}

std::expected<std::string, std::string> serialize_entries(const std::vector<serial::BackupEntry>& entries) {
  Json list = Json::array();
  for (const auto& entry : entries) list.push_back(entry_json(entry));
  std::expected<std::string, std::string> out;
  // dump throws on strings that are not valid UTF-8. Catching it here lets the wipe below run in
  // both cases.
  try {
    out = list.dump();
  } catch (const Json::exception& e) {
    out = std::unexpected(msg::text(msg::Id::backup_cannot_serialize, {e.what()}));
  }
  wipe_strings(list);
  return out;
}

std::expected<std::vector<serial::BackupEntry>, std::string> parse_entries(std::string_view text) {
  auto parsed = jsonutil::parse_strict(text);
  if (!parsed) return std::unexpected(parsed.error());
  // Declared after parsed, so it is destroyed first and still finds the JSON alive, on each return
  // from here on.
  struct WipeJson {
    Json& json;
    ~WipeJson() { wipe_strings(json); }
  } wipe_parsed{*parsed};
  if (!parsed->is_array()) return std::unexpected(msg::text(msg::Id::backup_list_not_array));
  std::vector<serial::BackupEntry> entries;
  entries.reserve(parsed->size());
  for (std::size_t i = 0; i < parsed->size(); ++i) {
    const Json& element = (*parsed)[i];
    // Messages count entries from 1, so the element at index 0 is reported as entry 1.
    const std::size_t number = i + 1;
    if (!element.is_object()) return std::unexpected(msg::text(msg::Id::backup_entry_not_object, {number}));
    serial::BackupEntry entry;
    // Members are checked in this order and the first bad one is reported: a second entry lacking
    // username and password gives number 2 and "username". Unknown members are ignored.
    for (auto [key, field] : {std::pair{"name", &entry.name}, std::pair{"username", &entry.username},
                              std::pair{"password", &entry.password}}) {
      const auto it = element.find(key);
      if (it == element.end()) {
        wipe(entry.password);
        wipe_entries(entries);
        return std::unexpected(msg::text(msg::Id::backup_entry_member_missing, {number, key}));
      }
      if (!it->is_string()) {
        wipe(entry.password);
        wipe_entries(entries);
        return std::unexpected(msg::text(msg::Id::backup_entry_member_not_string, {number, key}));
      }
      *field = it->get<std::string>();
    }
    // Older files have no flag: such accounts come back with it off. A
    // flag of another type is passed over rather than costing the account.
    if (const auto flag = element.find("auto_type"); flag != element.end() && flag->is_boolean()) {
      entry.auto_type = flag->get<bool>();
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::expected<EncryptedBackupFile, std::string> encrypt_entries_with_costs(
    const std::vector<serial::BackupEntry>& entries, std::string_view password, Costs costs) {
  auto plaintext = serialize_entries(entries);
  if (!plaintext) return std::unexpected(plaintext.error());
  const WipeOnExit wipe_plaintext{*plaintext};

  auto salt = random_bytes(kSaltSize);
  if (!salt) return std::unexpected(salt.error());
  // Keeps the salt and costs together, because the file has to carry exactly the values the key
  // was derived with.
  KdfParams kdf{std::move(*salt), costs.mem_cost_kib, costs.time_cost, costs.parallelism};
  auto key = derive_key(password, kdf);
  if (!key) return std::unexpected(key.error());
  // Salt and nonce are both drawn anew on each call, so saving the same entries twice with one
  // password gives different files.
  auto nonce = random_bytes(kNonceSize);
  if (!nonce) return std::unexpected(nonce.error());
  auto sealed = detail::seal(key->bytes(), *nonce, as_bytes(*plaintext));
  if (!sealed) return std::unexpected(sealed.error());
  return EncryptedBackupFile{std::string(kFormatTag), std::move(kdf), std::move(*nonce), std::move(*sealed)};
}

std::expected<EncryptedBackupFile, std::string> encrypt_entries(const std::vector<serial::BackupEntry>& entries,
                                                                std::string_view password) {
  // These costs matter only for new files. Reading uses the costs stored in the file, so they can
  // change without locking out older backups, as long as those stay within check_costs.
  return encrypt_entries_with_costs(entries, password, kWriterCosts);
}

std::expected<std::vector<serial::BackupEntry>, std::string> decrypt_entries(const EncryptedBackupFile& file,
                                                                             std::string_view password) {
  // The cheap checks first: a foreign or truncated file costs no derivation.
  if (file.format != kFormatTag) return std::unexpected(msg::text(msg::Id::backup_unknown_format));
  if (file.nonce.size() != kNonceSize) {
    return std::unexpected(msg::text(msg::Id::backup_bad_nonce));
  }
  auto key = derive_key(password, file.kdf);
  if (!key) return std::unexpected(key.error());
  auto plain = detail::open(key->bytes(), file.nonce, file.ciphertext);
  if (!plain) return std::unexpected(plain.error());
  WipeOnExit wipe_plain{*plain};
  auto entries = parse_entries(std::string_view(reinterpret_cast<const char*>(plain->data()), plain->size()));
  // Reached only after the tag matched, so the password was right and the content itself is
  // malformed; hence a message other than the wrong-password one.
  if (!entries) return std::unexpected(msg::text(msg::Id::backup_invalid_format, {entries.error()}));
  return entries;
}

}  // namespace sorvik::backup
