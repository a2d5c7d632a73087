// The backup's cryptography and file format: known answers from their
// standards, tampering, the order of the checks, and the record's text.
#include "backup/backup.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "backup/backup_file.hpp"
#include "base/messages.hpp"

namespace {

using namespace sorvik::backup;
using sorvik::serial::BackupEntry;

using Bytes = std::vector<std::uint8_t>;

// Two digits become one byte, so "0d64" gives 13 and 100. The bound i + 1 < size() makes an empty
// text yield no bytes, which the first AES-GCM case relies on, and drops a lone last digit. It is
// written as a sum because size() - 1 would wrap around for an empty text.
Bytes hex(std::string_view text) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// The authentication tag only tells that something does not fit, not whether the password or the
// file is at fault, so both causes share this text.
const std::string kWrongPassword = "Falsches Passwort oder beschädigte Backup-Datei.";
// Cheap enough for many derivations per test; the writer's costs are
// exercised by the end-to-end runs.
constexpr Costs kCheap{64, 1, 2};

// Entries that stress the JSON escaping: quotes, backslashes, control characters, text of several
// bytes per character and empty fields. The fields are name, user name and password. The auto-type
// flag stays unset, so it must also come back unset for the comparison to hold.
const std::vector<BackupEntry> kAwkward = {
    {"Zitat \"x\"", "back\\slash", "semi;colon"},
    {"Steuer\x01zeichen", "tab\there", "zeilen\numbruch\r"},
    {"Grüße ÄÖÜß", "日本語", "пароль€"},
    {"", "", ""},
};

// RFC 9106, section 5.3 (Argon2id, version 0x13).
TEST(Argon2id, MatchesTheRfc9106TestVector) {
  // The secret and the associated data can be given only through the detail function, because
  // KdfParams has no place for them. The numbers after them are memory in KiB, passes, lanes and
  // tag length. With 4 lanes, 32 KiB is the least memory Argon2 accepts (8 KiB per lane).
  const Bytes password(32, 0x01), salt(16, 0x02), secret(8, 0x03), associated(12, 0x04);
  const auto tag = detail::argon2id(password, salt, secret, associated, 32, 3, 4, 32);
  ASSERT_TRUE(tag) << tag.error();
  EXPECT_EQ(*tag, hex("0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659"));
}

// derive_key's plumbing (type, version, lanes, tag length), cross-checked
// with Debian's argon2 tool:
// echo -n password | argon2 somesaltsomesalt -id -t 2 -m 6 -p 2 -l 32 -r
TEST(Argon2id, DeriveKeyAgreesWithTheCommandLineTool) {
  // The tool's -m takes an exponent, so -m 6 means 2^6 = 64 KiB, the first number in the
  // parameters below. The salt is passed as the raw characters, without an end-of-string byte.
  const std::string salt = "somesaltsomesalt";
  const auto key = derive_key("password", {Bytes(salt.begin(), salt.end()), 64, 2, 2});
  ASSERT_TRUE(key) << key.error();
  EXPECT_EQ(Bytes(key->bytes().begin(), key->bytes().end()),
            hex("c263317d002f84b5342fa66fa169e4bce6a356a13f19193346322ef3522e0702"));
}

// Test cases 13-15 of the original GCM paper (McGrew and Viega; 256-bit key, 96-bit IV, no AAD).
TEST(AesGcm, MatchesThePublishedTestCases) {
  // The sealed text is the ciphertext followed by the 16-byte tag. With an empty plaintext only
  // the tag is left (32 hex digits); 16 bytes of plaintext give 32 bytes sealed.
  struct Case {
    const char *key, *iv, *plain, *sealed;
  };
  const Case cases[] = {
      {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000", "",
       "530f8afbc74536b9a963b4f1c4cb738b"},
      {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000",
       "00000000000000000000000000000000", "cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919"},
      {"feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
       "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de65"
       "7ba637b391aafd255",
       "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0"
       "abcc9f662898015adb094dac5d93471bdec1a502270e3cc6c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sealed);
    const Bytes key_bytes = hex(c.key);
    // std::copy does not check the target's size, so a key in the table must not have more than 64
    // hex digits.
    std::array<std::uint8_t, 32> key{};
    std::copy(key_bytes.begin(), key_bytes.end(), key.begin());
    const auto sealed = detail::seal(key, hex(c.iv), hex(c.plain));
    ASSERT_TRUE(sealed);
    EXPECT_EQ(*sealed, hex(c.sealed));
    // Opening gets the bytes just sealed. A refusal would compare unequal to the plaintext and so
    // fail the test, even in the case where the plaintext is empty.
    EXPECT_EQ(detail::open(key, hex(c.iv), *sealed), hex(c.plain));
  }
}

// Rows with several faults fix the order: Argon2's own rules on memory, passes and lanes come
// first, then the two limits on cost. {64, 0, 0} therefore complains about the passes, and
// 0xFFFFFFFF KiB with 2^24 lanes about the threads, not about the memory limit.
TEST(DeriveKey, ChecksTheParametersInOrderBeforeDeriving) {
  const std::string invalid = "Ungültige Argon2-Parameter: ";
  struct Case {
    std::uint32_t mem, time, lanes;
    std::size_t salt;
    std::string expected;  // empty: a key
  };
  // The least memory is 8 KiB per lane: 31 fails and 32 passes for 4 lanes, 7 fails and 8 passes
  // for one. The work limit applies to passes times memory: 5 x 4194304 = 20971520 KiB exceeds
  // 16777216, while 4 passes would just reach it. For 8 KiB and 4294967295 passes the product
  // needs more than 32 bits.
  const Case cases[] = {
      {31, 1, 4, 16, invalid + "memory cost is too small"},
      {32, 1, 4, 16, ""},
      {7, 1, 1, 16, invalid + "memory cost is too small"},
      {8, 1, 1, 8, ""},
      {64, 0, 1, 16, invalid + "time cost is too small"},
      {64, 1, 0, 16, invalid + "not enough threads"},
      {64, 0, 0, 16, invalid + "time cost is too small"},
      {0, 0, 0, 16, invalid + "memory cost is too small"},
      {0xFFFFFFFF, 1, 1U << 24, 16, invalid + "too many threads"},
      {64, 1, 1, 7, "Schlüsselableitung fehlgeschlagen: salt is too short"},
      {64, 1, 1, 32, ""},
      // A hostile file's costs are refused before any memory is taken.
      {4194305, 1, 1, 16,
       "Die Backup-Datei verlangt zu viel Speicher für die Schlüsselableitung (4194305 KiB; erlaubt sind höchstens "
       "4194304 KiB)."},
      {0xFFFFFFFF, 0xFFFFFFFF, 4, 16,
       "Die Backup-Datei verlangt zu viel Speicher für die Schlüsselableitung (4294967295 KiB; erlaubt sind höchstens "
       "4194304 KiB)."},
      {4194304, 5, 1, 16,
       "Die Backup-Datei verlangt zu viel Rechenaufwand für die Schlüsselableitung (5 Durchläufe über 4194304 KiB; "
       "erlaubt sind höchstens 16777216 KiB insgesamt)."},
      {8, 0xFFFFFFFF, 1, 16,
       "Die Backup-Datei verlangt zu viel Rechenaufwand für die Schlüsselableitung (4294967295 Durchläufe über 8 KiB; "
       "erlaubt sind höchstens 16777216 KiB insgesamt)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mem << "/" << c.time << "/" << c.lanes << "/salt " << c.salt);
    // Round brackets matter here: they make c.salt bytes of value 7, whereas braces would ask for
    // a list of two elements. Only the salt's length counts in this test.
    const auto key = derive_key("pw", {Bytes(c.salt, 7), c.mem, c.time, c.lanes});
    // An empty expectation stands for success, so key.error() is compared only in the other
    // branch, after the assertion that there is an error.
    if (c.expected.empty()) {
      EXPECT_TRUE(key) << key.error();
    } else {
      ASSERT_FALSE(key);
      EXPECT_EQ(key.error(), c.expected);
    }
  }
}

TEST(Encryption, RoundTripKeepsEveryCharacterAndTheOrder) {
  const auto file = encrypt_entries_with_costs(kAwkward, "Fjord-Kiesel-Lampe-73", kCheap);
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(file->format, "sorvik-backup-v1");
  EXPECT_EQ(file->kdf.salt.size(), 16U);
  EXPECT_EQ(file->nonce.size(), 12U);
  // GCM does not pad, so the ciphertext is as long as the JSON text plus the 16 bytes of the tag.
  EXPECT_EQ(file->ciphertext.size(), serialize_entries(kAwkward)->size() + 16);
  // Comparing the vectors covers the number of entries and their order as well as their
  // characters.
  EXPECT_EQ(decrypt_entries(*file, "Fjord-Kiesel-Lampe-73"), kAwkward);
}

TEST(Encryption, TheEntryListIsCompactJsonInGivenOrder) {
  EXPECT_EQ(serialize_entries({}), "[]");
  EXPECT_EQ(serialize_entries({{"Bänk", "a\"b", "c\\d\x01"}, {"A", "u", "p"}}),
            "[{\"name\":\"Bänk\",\"username\":\"a\\\"b\",\"password\":\"c\\\\d\\u0001\"},"
            "{\"name\":\"A\",\"username\":\"u\",\"password\":\"p\"}]");
  // The flag, where known, follows the three members every reader knows.
  EXPECT_EQ(serialize_entries({{"A", "u", "p", true}, {"B", "v", "q", false}}),
            "[{\"name\":\"A\",\"username\":\"u\",\"password\":\"p\",\"auto_type\":true},"
            "{\"name\":\"B\",\"username\":\"v\",\"password\":\"q\",\"auto_type\":false}]");
}

// Goes through encrypt_entries, which picks the costs itself. They must stay within what
// derive_key accepts, or a written file could not be read back: 3 passes over 65536 KiB make
// 196608 KiB, far below the limit of 16777216.
TEST(Encryption, TheWritersCostsAndAnEmptyList) {
  const auto file = encrypt_entries({}, "x");
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(file->kdf.mem_cost_kib, 65536U);
  EXPECT_EQ(file->kdf.time_cost, 3U);
  EXPECT_EQ(file->kdf.parallelism, 4U);
  EXPECT_EQ(file->ciphertext.size(), 18U);  // "[]" and the tag
  // An empty list is a successful result with no entries, which differs from an error.
  EXPECT_EQ(decrypt_entries(*file, "x"), std::vector<BackupEntry>{});
}

// The same entries and password go in twice, so a difference can only come from fresh salts and
// nonces. Using one nonce twice with the same key would break GCM's secrecy and its protection
// against tampering.
TEST(Encryption, EveryFileGetsItsOwnSaltAndNonce) {
  const auto a = encrypt_entries_with_costs(kAwkward, "pw", kCheap);
  const auto b = encrypt_entries_with_costs(kAwkward, "pw", kCheap);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->kdf.salt, b->kdf.salt);
  EXPECT_NE(a->nonce, b->nonce);
  EXPECT_NE(a->ciphertext, b->ciphertext);
}

TEST(Decryption, AnyChangeToTheFileOrPasswordIsOneMessage) {
  // kCheap would not do here: its single pass and two lanes are the very values the "passes" and
  // "lanes" rows set, so those rows would change nothing and decrypt. With 4 lanes, 64 KiB also
  // stays above the minimum of 32.
  const auto original = encrypt_entries_with_costs(kAwkward, "Kiesel-Fjord", {64, 2, 4});
  ASSERT_TRUE(original) << original.error();
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing. Rows that test the
    // password leave the file as it is.
    void (*change)(EncryptedBackupFile&);
    const char* password;
  };
  // The changed costs and salt stay within the valid ranges, otherwise derive_key would answer
  // with its own message. For 72 KiB and 4 lanes Argon2 rounds down to the same 64 blocks, but the
  // stated cost goes into its first hash, so the key still differs. A ciphertext of 15 or 0 bytes
  // cannot even hold a tag and must give the same message.
  const Case cases[] = {
      {"first salt byte", [](EncryptedBackupFile& f) { f.kdf.salt[0] ^= 1; }, "Kiesel-Fjord"},
      {"last salt byte", [](EncryptedBackupFile& f) { f.kdf.salt.back() ^= 0x80; }, "Kiesel-Fjord"},
      {"salt one longer", [](EncryptedBackupFile& f) { f.kdf.salt.push_back(0); }, "Kiesel-Fjord"},
      {"nonce", [](EncryptedBackupFile& f) { f.nonce[5] ^= 1; }, "Kiesel-Fjord"},
      {"ciphertext", [](EncryptedBackupFile& f) { f.ciphertext[0] ^= 1; }, "Kiesel-Fjord"},
      {"tag", [](EncryptedBackupFile& f) { f.ciphertext.back() ^= 1; }, "Kiesel-Fjord"},
      {"tag cut", [](EncryptedBackupFile& f) { f.ciphertext.pop_back(); }, "Kiesel-Fjord"},
      {"shorter than a tag", [](EncryptedBackupFile& f) { f.ciphertext.resize(15); }, "Kiesel-Fjord"},
      {"no ciphertext", [](EncryptedBackupFile& f) { f.ciphertext.clear(); }, "Kiesel-Fjord"},
      {"memory", [](EncryptedBackupFile& f) { f.kdf.mem_cost_kib = 72; }, "Kiesel-Fjord"},
      {"passes", [](EncryptedBackupFile& f) { f.kdf.time_cost = 1; }, "Kiesel-Fjord"},
      {"lanes", [](EncryptedBackupFile& f) { f.kdf.parallelism = 2; }, "Kiesel-Fjord"},
      {"letter case", [](EncryptedBackupFile&) {}, "kiesel-Fjord"},
      {"trailing space", [](EncryptedBackupFile&) {}, "Kiesel-Fjord "},
      {"empty password", [](EncryptedBackupFile&) {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row starts from a fresh copy. If changes piled up, one early fault would make the later
    // rows pass without testing them.
    auto file = *original;
    c.change(file);
    EXPECT_EQ(decrypt_entries(file, c.password), std::unexpected(kWrongPassword));
  }
  // The untouched file still opens, which shows that the refusals above came from the changes.
  EXPECT_EQ(decrypt_entries(*original, "Kiesel-Fjord"), kAwkward);
}

// The order is format tag, nonce length, then the checks in derive_key. Rows with two or three
// faults show it, because only the message of the earliest check may appear.
TEST(Decryption, CheapChecksComeBeforeTheDerivation) {
  auto base = encrypt_entries_with_costs({}, "pw", kCheap);
  ASSERT_TRUE(base);
  const std::string unknown = "Unbekanntes oder inkompatibles Backup-Dateiformat.";
  const std::string bad_nonce = "Beschädigte Backup-Datei (ungültige Nonce-Länge).";
  struct Case {
    std::string format;
    std::size_t nonce;
    std::uint32_t time_cost;
    std::string expected;
  };
  // The tag must match exactly: another letter case, another version number, a trailing space and
  // an empty text are all unknown.
  const Case cases[] = {
      {"Sorvik-backup-v1", 12, 1, unknown},
      {"sorvik-backup-v2", 12, 1, unknown},
      {"sorvik-backup-v1 ", 12, 1, unknown},
      {"", 12, 1, unknown},
      {"sorvik-backup-v2", 11, 0, unknown},  // the tag is judged first
      {"sorvik-backup-v1", 11, 1, bad_nonce},
      {"sorvik-backup-v1", 13, 0, bad_nonce},  // before the cost check
      {"sorvik-backup-v1", 12, 0, "Ungültige Argon2-Parameter: time cost is too small"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format + "/" + std::to_string(c.nonce));
    auto file = *base;
    file.format = c.format;
    // Shortens the 12-byte nonce to 11 or adds a zero byte to make 13; at 12 it stays unchanged.
    file.nonce.resize(c.nonce);
    file.kdf.time_cost = c.time_cost;
    EXPECT_EQ(decrypt_entries(file, "pw"), std::unexpected(c.expected));
  }
}

// Seals a JSON object where a list is expected, with the right key and a valid tag. Decryption
// itself succeeds, so the answer must be the format error and not the one about a wrong password.
TEST(Decryption, AnAuthenticPlaintextThatIsNoEntryListIsAFormatError) {
  const KdfParams kdf{Bytes(16, 9), 64, 1, 1};
  const auto key = derive_key("pw", kdf);
  ASSERT_TRUE(key);
  const Bytes nonce(12, 3);
  const std::string plain = R"({"name":"a"})";
  const auto sealed = detail::seal(key->bytes(), nonce, Bytes(plain.begin(), plain.end()));
  ASSERT_TRUE(sealed);
  // The same kdf goes into the record, because decrypt_entries derives the key again from it.
  const auto entries = decrypt_entries({"sorvik-backup-v1", kdf, nonce, *sealed}, "pw");
  ASSERT_FALSE(entries);
  // Only the prefix is compared, since the rest is the parser's wording for this particular fault.
  EXPECT_TRUE(entries.error().starts_with("Ungültiges Backup-Dateiformat: ")) << entries.error();
}

TEST(EntryList, ReaderRules) {
  struct Case {
    const char* text;
    bool ok;
  };
  // Members may come in any order, unknown ones are ignored and white space may surround the list.
  // A missing, mistyped or repeated member is refused, and so are text after the list and a
  // trailing comma.
  const Case cases[] = {
      {R"([])", true},
      {" [ {\"password\":\"p\",\"username\":\"u\",\"name\":\"n\",\"extra\":[1]} ]\r\n\t ", true},
      {R"({})", false},
      {R"([1])", false},
      {R"([{"name":"n","username":"u"}])", false},
      {R"([{"name":"n","username":"u","password":5}])", false},
      {R"([{"name":"n","username":"u","password":"p","name":"m"}])", false},
      {R"([{"name":"n","username":"u","password":"p"}] x)", false},
      {R"([{"name":"n","username":"u","password":"p"},])", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto entries = parse_entries(c.text);
    EXPECT_EQ(entries.has_value(), c.ok) << (entries ? "" : entries.error());
  }
  // The second row names the password first, so this shows that values are assigned by key and not
  // by position.
  EXPECT_EQ(parse_entries(cases[1].text), (std::vector<BackupEntry>{{"n", "u", "p"}}));
}

// Good for the text format only: its nonce of two bytes would fail decryption. Parsing accepts it
// because the nonce's length is checked in decrypt_entries. The nonce holds both ends of the byte
// range.
const EncryptedBackupFile kFixed{"sorvik-backup-v1", {{1, 2}, 65536, 3, 4}, {0, 255}, {7}};

// Fixes the member order, the indent of two spaces, one array element per line and no line break
// at the end. Bytes are written as decimal numbers.
TEST(RecordText, TheWriterLayoutByteForByte) {
  EXPECT_EQ(record_to_text(kFixed),
            "{\n"
            "  \"format\": \"sorvik-backup-v1\",\n"
            "  \"kdf\": {\n"
            "    \"salt\": [\n"
            "      1,\n"
            "      2\n"
            "    ],\n"
            "    \"mem_cost_kib\": 65536,\n"
            "    \"time_cost\": 3,\n"
            "    \"parallelism\": 4\n"
            "  },\n"
            "  \"nonce\": [\n"
            "    0,\n"
            "    255\n"
            "  ],\n"
            "  \"ciphertext\": [\n"
            "    7\n"
            "  ]\n"
            "}");
}

TEST(RecordText, ReaderRules) {
  // The fragments carry the same values as kFixed, so that the text built from them can be
  // compared with it at the end. Most rows below replace or repeat one part.
  const std::string kdf = R"("kdf":{"salt":[1,2],"mem_cost_kib":65536,"time_cost":3,"parallelism":4})";
  const std::string rest = R"("nonce":[0,255],"ciphertext":[7])";
  const auto record = [&](const std::string& inner) { return "{" + inner + "}"; };
  const std::string normal = record(R"("format":"sorvik-backup-v1",)" + kdf + "," + rest);
  struct Case {
    const char* what;
    std::string text;
    bool ok;
  };
  // Parsing judges shape and number range, not whether the costs make sense: 4294967295 KiB, 0
  // passes and an empty salt are read here, and it is derive_key that refuses them. A cost of 2^32
  // must be refused rather than wrap to 0, and 1.0 is no byte although its value is whole.
  const Case cases[] = {
      {"compact", normal, true},
      {"other order", record(rest + "," + kdf + R"(,"format":"sorvik-backup-v1")"), true},
      {"extra members",
       record(R"("note":{"a":[1.5]},"format":"sorvik-backup-v1",)" +
              std::string(R"("kdf":{"x":null,"salt":[1,2],"mem_cost_kib":65536,"time_cost":3,"parallelism":4},)") +
              rest),
       true},
      {"trailing white space", normal + " \t\r\n", true},
      {"byte-order mark", "\xEF\xBB\xBF" + normal, false},
      {"trailing garbage", normal + "x", false},
      {"second record", normal + "{}", false},
      {"duplicate top member", record(R"("format":"sorvik-backup-v1",)" + kdf + "," + rest + R"(,"nonce":[1])"), false},
      {"duplicate kdf member",
       record(R"("format":"sorvik-backup-v1","kdf":{"salt":[1],"salt":[1,2],"mem_cost_kib":65536,"time_cost":3,)"
              R"("parallelism":4},)" +
              rest),
       false},
      {"missing format", record(kdf + "," + rest), false},
      {"missing parallelism",
       record(R"("format":"sorvik-backup-v1","kdf":{"salt":[1,2],"mem_cost_kib":65536,"time_cost":3},)" + rest), false},
      {"missing ciphertext", record(R"("format":"sorvik-backup-v1",)" + kdf + R"(,"nonce":[0])"), false},
      {"element 256", record(R"("format":"sorvik-backup-v1",)" + kdf + R"(,"nonce":[256],"ciphertext":[7])"), false},
      {"element -1", record(R"("format":"sorvik-backup-v1",)" + kdf + R"(,"nonce":[-1],"ciphertext":[7])"), false},
      {"element 1.0", record(R"("format":"sorvik-backup-v1",)" + kdf + R"(,"nonce":[1.0],"ciphertext":[7])"), false},
      {"element as text", record(R"("format":"sorvik-backup-v1",)" + kdf + R"(,"nonce":["1"],"ciphertext":[7])"),
       false},
      {"bytes as Base64", record(R"("format":"sorvik-backup-v1",)" + kdf + R"(,"nonce":"AP8=","ciphertext":[7])"),
       false},
      {"cost 2^32",
       record(R"("format":"sorvik-backup-v1","kdf":{"salt":[1],"mem_cost_kib":4294967296,"time_cost":3,)"
              R"("parallelism":4},)" +
              rest),
       false},
      {"cost 2^32-1 and 0",
       record(R"("format":"sorvik-backup-v1","kdf":{"salt":[],"mem_cost_kib":4294967295,"time_cost":0,)"
              R"("parallelism":4},)" +
              rest),
       true},
      {"format not text", record(R"("format":1,)" + kdf + "," + rest), false},
      {"array instead of record", "[" + normal + "]", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto file = parse_record(c.text);
    // As an assertion this ends the test at the first wrong row.
    ASSERT_EQ(file.has_value(), c.ok) << (file ? "" : file.error());
    if (!file) {
      EXPECT_TRUE(file.error().starts_with("Ungültiges Backup-Dateiformat: ")) << file.error();
    }
  }
  EXPECT_EQ(parse_record(normal), kFixed);
  // Closes the circle: what the writer lays out, the reader turns back into an equal record.
  EXPECT_EQ(parse_record(*record_to_text(kFixed)), kFixed);
}

TEST(RecordText, SyntaxErrorsNameLineAndColumn) {
  const auto file = parse_record("{\n  \"format\": \"sorvik-backup-v1\",\n  ]\n}");
  ASSERT_FALSE(file);
  EXPECT_NE(file.error().find("line 3, column 3"), std::string::npos) << file.error();
}

// The reasons a file is refused, in the caller's language (German unless
// asked otherwise).
TEST(Messages, RefusalsSpeakTheCallersLanguage) {
  namespace msg = sorvik::msg;
  const auto sealed = encrypt_entries_with_costs({{"Bank", "anna", "b4nk!"}}, "richtig", kCheap);
  ASSERT_TRUE(sealed);
  const std::string kdf = R"("kdf":{"salt":[1,2],"mem_cost_kib":65536,"time_cost":3,"parallelism":4})";
  const auto record_error = [](const std::string& text) {
    const auto file = parse_record(text);
    // Text that is unexpectedly read gives "(read)", which matches no expected message, so error()
    // is not called on a successful result.
    return file ? std::string("(read)") : file.error();
  };
  struct Case {
    const char* what;
    // A function and not a finished text, because the language is chosen when the refusal is made
    // and each case runs once in German and once in English.
    std::function<std::string()> refusal;
    std::string de;
    std::string en;
  };
  // Elements and entries are counted from 1, so the 256 in [1,256] is element 2. parse_entries
  // reports without the "Ungültiges Backup-Dateiformat" prefix that its errors carry when they
  // come out of decrypt_entries.
  const Case cases[] = {
      {"wrong password", [&] { return decrypt_entries(*sealed, "falsch").error(); }, kWrongPassword,
       "Wrong password or damaged backup file."},
      {"a byte out of range in kdf",
       [&] { return record_error(R"({"format":"sorvik-backup-v1","kdf":{"salt":[1,256]}})"); },
       "Ungültiges Backup-Dateiformat: in \"kdf\": \"salt\" Element 2 muss eine ganze Zahl von 0 bis 255 sein",
       "Invalid backup file format: in \"kdf\": \"salt\" element 2 must be a whole number from 0 to 255"},
      {"a missing member", [&] { return record_error(R"({"format":"sorvik-backup-v1",)" + kdf + "}"); },
       "Ungültiges Backup-Dateiformat: \"nonce\" fehlt", "Invalid backup file format: \"nonce\" is missing"},
      {"an entry without user name", [] { return parse_entries(R"([{"name":"n"}])").error(); },
       "Eintrag 1: \"username\" fehlt", "entry 1: \"username\" is missing"},
      {"too much work",
       [] {
         // 5 passes over 4194304 KiB make 20971520 KiB, above the limit of 16777216. The memory
         // alone is exactly at its own limit, so the work is what gets refused.
         return derive_key("pw", {Bytes(16, 7), 4194304, 5, 1}).error();
       },
       "Die Backup-Datei verlangt zu viel Rechenaufwand für die Schlüsselableitung (5 Durchläufe über 4194304 KiB; "
       "erlaubt sind höchstens 16777216 KiB insgesamt).",
       "The backup file asks for too much work for the key derivation (5 passes over 4194304 KiB; at most 16777216 "
       "KiB in total are allowed)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.refusal(), c.de);
    // The scope lasts until the end of the loop body. German must be back by then, because the
    // next case begins with its German text.
    const msg::LanguageScope english(msg::Lang::en);
    EXPECT_EQ(c.refusal(), c.en);
  }
}

}  // namespace
