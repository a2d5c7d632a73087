/*
 * Takes a command name with JSON arguments and turns it into a typed call on the stick, clipboard,
 * backup, import, firmware or update code, and turns the outcome back into JSON or a CallError.
 * One table ties each name to its argument list and handler; dispatch looks the name up, checks
 * the arguments and the desktop, then runs the handler. Handlers read arguments through Args
 * without checking them again, so they depend on that order. State that outlives a call sits in
 * the Context: prepared runs waiting under a handle, and the account names watched across a
 * firmware update.
 */
#include "lib/bridge.hpp"

#include <array>
#include <cstdint>

#include "backup/backup.hpp"
#include "backup/backup_run.hpp"
#include "base/secret.hpp"
#include "clipboard/clipboard.hpp"
#include "firmware/firmware.hpp"
#include "import/csv.hpp"
#include "lib/open_url.hpp"
#include "serial/accounts.hpp"
#include "serial/settings.hpp"
#include "typing/typing_risk.hpp"
#include "update_check/update_check.hpp"

namespace sorvik::bridge {
namespace {

// The message text takes its values in the order key, command, reason, which differs from the
// parameter order here.
std::string argument_message(std::string_view command, std::string_view key, std::string_view reason) {
  return msg::text(msg::Id::invalid_argument, {key, command, reason});
}

// Only JSON integers: 1.5, 1.0, "3" and booleans are refused.
std::optional<std::uint8_t> as_u8(const Json& value) {
  // The JSON library keeps unsigned and signed integers apart, and a small positive number can
  // arrive as either. 256 enters the first branch, fails the range and falls through to nothing;
  // -1 enters the second and fails there. 1.0 is stored as a float and enters neither.
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number <= 255) return static_cast<std::uint8_t>(number);
  } else if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    if (number >= 0 && number <= 255) return static_cast<std::uint8_t>(number);
  }
  return std::nullopt;
}

// Reason the value does not fit the type, or nothing if it fits.
std::optional<msg::Id> type_mismatch(const Json* value, ArgType type) {
  // The required types tell a missing value from one of the wrong type, and a JSON null counts as
  // the wrong type. The optional types accept both a missing value and null, so their handlers
  // must treat the two alike.
  switch (type) {
    case ArgType::string:
      if (value == nullptr) return msg::Id::argument_missing;
      if (!value->is_string()) return msg::Id::argument_not_string;
      break;
    case ArgType::u8:
      if (value == nullptr) return msg::Id::argument_missing;
      if (!as_u8(*value)) return msg::Id::argument_not_u8;
      break;
    case ArgType::boolean:
      if (value == nullptr) return msg::Id::argument_missing;
      if (!value->is_boolean()) return msg::Id::argument_not_boolean;
      break;
    case ArgType::optional_string:
      if (value != nullptr && !value->is_null() && !value->is_string()) {
        return msg::Id::argument_not_optional_string;
      }
      break;
    case ArgType::optional_boolean:
      if (value != nullptr && !value->is_null() && !value->is_boolean()) {
        return msg::Id::argument_not_optional_boolean;
      }
      break;
  }
  return std::nullopt;
}

// Read access for command bodies; the values were checked before.
class Args {
 public:
  // Keeps a reference, not a copy, so the JSON must outlive this object. dispatch builds it as a
  // temporary for the length of one handler call.
  explicit Args(const Json& args) : args_(args) {}
  std::string string(const char* key) const { return args_.at(key).get<std::string>(); }
  // Dereferences the optional without a test. This holds only for keys listed as ArgType::u8 in
  // the command's argument list, because check_arguments has then already run as_u8 on the same
  // value.
  std::uint8_t u8(const char* key) const { return *as_u8(args_.at(key)); }
  bool boolean(const char* key) const { return args_.at(key).get<bool>(); }
  // Missing, null and false all come back as false; a caller cannot tell them apart here.
  bool optional_boolean(const char* key) const {
    const auto it = args_.find(key);
    return it != args_.end() && it->is_boolean() && it->get<bool>();
  }
  std::optional<std::string> optional_string(const char* key) const {
    const auto it = args_.find(key);
    // Missing and null both give nothing, while an empty string is still a value. Handlers use
    // this to choose between two paths, as with `handle`.
    if (it == args_.end() || it->is_null()) return std::nullopt;
    return it->get<std::string>();
  }

 private:
  const Json& args_;
};

// The operations report failures as plain text, so the message id is worked out from that text. It
// has to happen before the text is moved into the error.
CallResult operation_error(std::string message) {
  const auto id = msg::identify(message);
  return std::unexpected(CallError{ErrorKind::operation, std::move(message), id});
}

Json port_entries(const std::vector<serial::PortEntry>& entries) {
  Json out = Json::array();
  for (const auto& entry : entries) out.push_back(Json{{"port_name", entry.port_name}, {"label", entry.label}});
  return out;
}

// Entries come in a fixed order: the context's extra ports, the demo port if one is set, then the
// system's ports. With system_ports off, the system is not asked at all. If asking it fails, the
// call answers with that error and not with the entries gathered so far.
CallResult cmd_list_serial_ports(const Args&, const Context& context, const CallOptions&) {
  Json out = port_entries(context.extra_ports);
  if (!context.demo_port.empty()) {
    out.push_back(
        Json{{"port_name", context.demo_port}, {"label", msg::text(msg::Id::demo_port_label, {context.demo_port})}});
  }
  if (!context.system_ports) return out;
  auto listed = serial::list_serial_ports();
  if (!listed) return operation_error(listed.error());
  for (auto& entry : port_entries(*listed)) out.push_back(std::move(entry));
  return out;
}

// Turns an operation's outcome into the call's answer; `convert` makes the JSON.
template <typename T, typename Convert>
CallResult answer(std::expected<T, std::string> outcome, Convert convert) {
  // `convert` runs only on success, so converters need no error handling of their own. It gets the
  // value as an lvalue inside `outcome`, which lives until the JSON is built.
  if (!outcome) return operation_error(std::move(outcome.error()));
  return convert(*outcome);
}

// For operations with nothing to return: success is a JSON null, so the caller still gets a value
// and not an error.
CallResult answer(const std::expected<void, std::string>& outcome) {
  if (!outcome) return operation_error(outcome.error());
  return Json(nullptr);
}

Json account_entries(const std::vector<serial::AccountEntry>& entries) {
  Json out = Json::array();
  for (const auto& entry : entries) {
    out.push_back(Json{{"index", entry.index}, {"name", entry.name}, {"auto_type", entry.auto_type}});
  }
  return out;
}

Json stick_config(const serial::StickConfig& config) {
  Json layouts = Json::array();
  for (const auto& option : config.layouts) layouts.push_back(Json{{"id", option.id}, {"label", option.label}});
  return Json{{"version", config.version},          {"layout", config.layout},     {"layouts", std::move(layouts)},
              {"wipe_limit", config.wipe_limit},    {"wipe_min", config.wipe_min}, {"wipe_max", config.wipe_max},
              {"max_accounts", config.max_accounts}};
}

serial::BackupEntry account_from(const Args& args) {
  return serial::BackupEntry{args.string("name"), args.string("username"), args.string("password")};
}

// The status is passed on as the plain string the stick code returned, without an object around
// it.
CallResult cmd_get_stick_status(const Args& args, const Context&, const CallOptions&) {
  return answer(serial::get_stick_status(args.string("port")), [](const std::string& status) { return Json(status); });
}

// With `checkStatus` the status question goes first over the same opening
// of the port: a load then pays the port's settle pause once.
CallResult cmd_list_accounts(const Args& args, const Context& context, const CallOptions&) {
  const std::string port = args.string("port");
  auto listed =
      args.optional_boolean("checkStatus") ? serial::list_accounts_after_status(port) : serial::list_accounts(port);
  // The watch compares each successful list with the names kept from before an update, if there
  // are any. This must come before the next line, which moves the list away. A failed list is not
  // compared, so it cannot make accounts look lost.
  if (listed) context.update_watch->compare(*listed);
  return answer(std::move(listed), account_entries);
}

// Once after a firmware update: the accounts the stick held before it and
// lacked in the next list.
CallResult cmd_take_update_report(const Args&, const Context& context, const CallOptions&) {
  auto missing = context.update_watch->take_report();
  // A null answer means there is nothing to report, which callers must expect as the normal case.
  if (!missing) return Json(nullptr);
  std::string names;
  // Builds one readable list for the message. For two missing names A and B, it becomes the quoted
  // A, a comma and a space, then the quoted B, and the message gets the count 2. The raw names go
  // out separately under `missing`.
  for (const auto& name : *missing) {
    if (!names.empty()) names += ", ";
    names += msg::text(msg::Id::quoted_name, {name});
  }
  return Json{{"missing", *missing},
              {"message", msg::text(msg::Id::firmware_accounts_missing, {missing->size(), names})}};
}

// The reply's JSON is wiped by whoever sends it; the account read for it
// goes here.
CallResult cmd_get_account(const Args& args, const Context&, const CallOptions&) {
  auto read = serial::get_account_secret(args.string("port"), args.u8("index"));
  if (!read) return operation_error(std::move(read.error()));
  // The guard is declared after `read`, so it is destroyed first and wipes the password while the
  // string still exists. The reply on the next line has its own copy by then, because a return
  // value is built before locals are destroyed.
  const secret::WipeOnExit wipe_password{read->password};
  return Json{{"name", read->name}, {"username", read->username}, {"password", read->password}};
}

// args.string copies the password out of the JSON, so there is a second copy in `account` that
// this function must clear. The guard does so on each way out, also when the call throws.
CallResult cmd_add_account(const Args& args, const Context&, const CallOptions&) {
  auto account = account_from(args);
  const secret::WipeOnExit wipe_password{account.password};
  return answer(serial::add_account(args.string("port"), account, args.boolean("autoType")));
}

CallResult cmd_edit_account(const Args& args, const Context&, const CallOptions&) {
  auto account = account_from(args);
  const secret::WipeOnExit wipe_password{account.password};
  // The empty braces stand for default exchange options; they are needed to reach the last
  // parameter. Without `expectName`, nothing is passed on as the expected name.
  return answer(serial::edit_account(args.string("port"), args.u8("index"), account, args.boolean("autoType"), {},
                                     args.optional_string("expectName")));
}

CallResult cmd_delete_account(const Args& args, const Context&, const CallOptions&) {
  return answer(serial::delete_account(args.string("port"), args.u8("index"), {}, args.optional_string("expectName")));
}

CallResult cmd_set_auto_type(const Args& args, const Context&, const CallOptions&) {
  return answer(serial::set_auto_type(args.string("port"), args.u8("index"), args.boolean("autoType"), {},
                                      args.optional_string("expectName")));
}

CallResult cmd_get_stick_config(const Args& args, const Context&, const CallOptions&) {
  return answer(serial::get_stick_config(args.string("port")), stick_config);
}

CallResult cmd_set_layout(const Args& args, const Context&, const CallOptions&) {
  return answer(serial::set_layout(args.string("port"), args.string("layout")));
}

// Argument checking only limits the value to 0 to 255. The wipe_min and wipe_max that
// get_stick_config reports are not compared with it here.
CallResult cmd_set_wipe_limit(const Args& args, const Context&, const CallOptions&) {
  return answer(serial::set_wipe_limit(args.string("port"), args.u8("limit")));
}

CallResult cmd_get_firmware_version(const Args& args, const Context&, const CallOptions&) {
  return answer(serial::get_firmware_version(args.string("port")), [](const serial::FirmwareVersion& v) {
    return Json{{"version", v.version}, {"rollback", v.rollback}};
  });
}

CallResult cmd_copy_to_clipboard(const Args& args, const Context& context, const CallOptions&) {
  std::string text = args.string("text");
  // The guard wipes the string it was given, so the text needs a named local and cannot be passed
  // straight from args.string.
  const secret::WipeOnExit wipe_text{text};
  return answer(clipboard::copy_to_clipboard(*context.platform, text));
}

// Answers true or false for whether the clipboard was cleared. A false is a successful answer, not
// an error.
CallResult cmd_clear_clipboard_if(const Args& args, const Context& context, const CallOptions&) {
  std::string expected = args.string("expected");
  const secret::WipeOnExit wipe_expected{expected};
  return answer(clipboard::clear_clipboard_if(*context.platform, expected), [](bool cleared) { return Json(cleared); });
}

CallResult cmd_open_url(const Args& args, const Context& context, const CallOptions&) {
  return answer(open_url(*context.platform, args.string("url")));
}

CallResult cmd_export_backup(const Args& args, const Context& context, const CallOptions& call) {
  std::string password = args.string("password");
  auto outcome = backup::export_backup(*context.platform, args.string("port"), password,
                                       args.optional_string("fileName"), call.progress, call.stop);
  // The password is needed only for the export itself, so it is wiped before the outcome is turned
  // into an answer, whether that outcome is a path or an error.
  secret::wipe(password);
  return answer(std::move(outcome), [](const std::string& path) { return Json(path); });
}

CallResult cmd_import_backup(const Args& args, const Context& context, const CallOptions& call) {
  std::string password = args.string("password");
  auto outcome = backup::import_backup(*context.platform, args.string("port"), password, call.progress, call.stop);
  secret::wipe(password);
  return answer(std::move(outcome), [](const std::vector<std::string>& lines) { return Json(lines); });
}

Json import_ergebnis(const csv::ImportErgebnis& result) {
  Json zeilen = Json::array();
  for (const auto& z : result.zeilen) {
    Json line{{"zeile", z.zeile}, {"name", z.name}, {"ok", z.ok}, {"meldung", z.meldung}};
    // The key is present only when the result carries a stored name, so a reader of the JSON must
    // test for it and not expect null.
    if (z.gespeichert_als) line["gespeichert_als"] = *z.gespeichert_als;
    zeilen.push_back(std::move(line));
  }
  return Json{
      {"uebernommen", result.uebernommen}, {"uebersprungen", result.uebersprungen}, {"zeilen", std::move(zeilen)}};
}

// Whether the stick's layout may type the password wrong: a yes or no, so
// that not even a character of it leaves the core.
bool password_at_risk(const std::string& password, std::string_view layout) {
  auto risk = typing::typing_risk(password, layout);
  const bool at_risk = typing::has_risk(risk);
  // The risk result is derived from the password, so it is wiped as well. The yes or no has to be
  // read from it first.
  typing::wipe(risk);
  return at_risk;
}

// The plan as the page and scripts see it: everything but the passwords.
// With the stick's layout, each row says whether its password is at risk.
Json import_plan(const csv::ImportPlan& plan, const std::string& handle, std::chrono::seconds lifetime,
                 const std::optional<std::string>& layout) {
  Json rows = Json::array();
  for (const auto& row : plan.rows) {
    Json line{{"zeile", row.zeile},
              {"name", row.name},
              {"stored_name", row.stored_name},
              {"username", row.username},
              {"action", csv::action_key(row.action)},
              {"meldung", row.meldung},
              {"hints", row.hints}};
    // Without a layout the key is left out altogether, which means not checked; false would
    // wrongly say the password is fine.
    if (layout) line["password_at_risk"] = password_at_risk(row.password, *layout);
    rows.push_back(std::move(line));
  }
  // `free` becomes null when the plan has no limit, which is different from 0 free slots. `count`
  // covers only rows with add or rename, so it can be smaller than the number of rows.
  return Json{{"handle", handle},
              {"format", plan.format},
              {"format_label", plan.format_label},
              {"encoding", plan.windows_1252 ? "windows-1252" : "utf-8"},
              {"notes", plan.notes},
              {"free", plan.free ? Json(*plan.free) : Json()},
              {"count", plan.to_send()},
              {"expires_s", lifetime.count()},
              {"rows", std::move(rows)}};
}

CallResult cmd_plan_import_csv(const Args& args, const Context& context, const CallOptions&) {
  auto plan = csv::prepare_import(*context.platform, args.string("port"));
  if (!plan) return operation_error(std::move(plan.error()));
  const auto lifetime = std::chrono::duration_cast<std::chrono::seconds>(context.prepared->lifetime());
  // The reply is made before the plan moves into the store: once there,
  // another thread may take it.
  Json reply = import_plan(*plan, "", lifetime, args.optional_string("layout"));
  // The reply was built with an empty handle, which is replaced here because the handle exists
  // only once the store has taken the plan. From this line on `plan` is moved from and must not be
  // read.
  reply["handle"] = context.prepared->put(PreparedRun{std::move(*plan)});
  return reply;
}

CallResult cmd_import_csv(const Args& args, const Context& context, const CallOptions& call) {
  const std::string port = args.string("port");
  const auto handle = args.optional_string("handle");
  // Without a handle the file is chosen and imported in one go, with no plan shown before it.
  if (!handle) return answer(csv::import_csv(*context.platform, port, {}, call.progress, call.stop), import_ergebnis);
  auto run = context.prepared->take(*handle);
  // One store holds both import plans and firmware files. The pointer is null when the handle
  // yields nothing and also when it belongs to a firmware file; both get the same message. The
  // plan stays inside `run`, which must live until the import is done.
  auto* plan = run ? std::get_if<csv::ImportPlan>(&*run) : nullptr;
  if (plan == nullptr) return operation_error(msg::text(msg::Id::import_plan_gone));
  // The names and free slots in a plan were read from one stick, so its rows are not valid for
  // another port.
  if (plan->port != port) return operation_error(msg::text(msg::Id::import_plan_other_port));
  // The true asks for a fresh list of names before writing, since the stick may have changed while
  // the plan was on view.
  return answer(csv::run_plan(*plan, port, true, {}, call.progress, call.stop), import_ergebnis);
}

// The names are read once, right before the restart, into `names`, which
// outlives the run; they count only once the stick took the restart. A
// stick that cannot list (already in its boot loader) is flashed all the
// same, with nothing to compare.
firmware::FlashOptions flash_options(const Context& context, const std::string& port,
                                     std::optional<std::vector<std::string>>& names) {
  firmware::FlashOptions options;
  options.search.front.assign(context.drive_roots.begin(), context.drive_roots.end());
  options.before_restart = [&context, &port, &names] {
    auto listed = serial::list_accounts(port);
    if (!listed) return;
    // This too is a list after an earlier update.
    context.update_watch->compare(*listed);
    names.emplace();
    for (auto& entry : *listed) names->push_back(std::move(entry.name));
  };
  options.restarted = [&context, &names] {
    if (names) context.update_watch->expect(std::move(*names));
  };
  return options;
}

// The handle starts empty and is filled in by cmd_choose_firmware after the file has been stored.
Json chosen_firmware(const firmware::FirmwareFile& file, std::chrono::seconds lifetime) {
  return Json{{"handle", ""},
              {"file_name", file.shown_name()},
              {"size", file.size()},
              {"family", firmware::image_label(file.image())},
              {"expires_s", lifetime.count()}};
}

CallResult cmd_choose_firmware(const Args&, const Context& context, const CallOptions&) {
  auto file = firmware::choose_firmware(*context.platform);
  if (!file) return operation_error(std::move(file.error()));
  // Name, size and family are read from the file here because the next line moves it into the
  // store. The lifetime tells the caller how many seconds the handle is meant to last.
  Json reply = chosen_firmware(*file, std::chrono::duration_cast<std::chrono::seconds>(context.prepared->lifetime()));
  reply["handle"] = context.prepared->put(PreparedRun{std::move(*file)});
  return reply;
}

CallResult cmd_flash_firmware(const Args& args, const Context& context, const CallOptions& call) {
  const std::string port = args.string("port");
  // Declared before `options`, whose callbacks write to it and read from it during the flash.
  std::optional<std::vector<std::string>> names;
  const auto options = flash_options(context, port, names);
  const auto message = [](const std::string& text) { return Json(text); };
  const auto handle = args.optional_string("handle");
  // Without a handle the file is chosen as part of this call. Both paths share the same options,
  // so the account names are compared after either one. Progress is passed on, but the stop token
  // is not.
  if (!handle) return answer(firmware::flash_firmware(*context.platform, port, options, call.progress), message);
  auto run = context.prepared->take(*handle);
  auto* file = run ? std::get_if<firmware::FirmwareFile>(&*run) : nullptr;
  if (file == nullptr) return operation_error(msg::text(msg::Id::firmware_handle_gone));
  return answer(firmware::flash_file(*file, port, options, call.progress), message);
}

CallResult cmd_check_for_updates(const Args& args, const Context& context, const CallOptions&) {
  auto server = update_check::vendor_server();
  // An empty base URL in the context keeps the default server. The CA file is taken from the
  // context in either case.
  if (!context.update_base_url.empty()) server.base_url = context.update_base_url;
  server.ca_file = context.update_ca_file;
  return answer(
      update_check::check_for_updates(args.string("appVersion"), args.optional_string("firmwareVersion"), server),
      [](const update_check::UpdateStand& stand) { return update_check::to_json(stand); });
}

using Handler = CallResult (*)(const Args&, const Context&, const CallOptions&);

// Pairs what callers may see of a command with the function that runs it; only `info` is copied
// into the public list.
struct Entry {
  CommandInfo info;
  Handler handler;
};

// In these lists each key and type must match what the handler reads through Args. A key read
// there but not listed here is not checked, and reading it as a required value throws when it is
// missing. The order matters too: the first entry that does not fit is the one reported.
constexpr ArgSpec kPort[] = {{"port", ArgType::string}};
constexpr ArgSpec kListAccounts[] = {{"port", ArgType::string}, {"checkStatus", ArgType::optional_boolean}};
constexpr ArgSpec kPortIndex[] = {{"port", ArgType::string}, {"index", ArgType::u8}};
constexpr ArgSpec kAddAccount[] = {{"port", ArgType::string},
                                   {"name", ArgType::string},
                                   {"username", ArgType::string},
                                   {"password", ArgType::string},
                                   {"autoType", ArgType::boolean}};
// The changes of one slot take the name the caller saw there (optional).
constexpr ArgSpec kEditAccount[] = {{"port", ArgType::string},
                                    {"index", ArgType::u8},
                                    {"name", ArgType::string},
                                    {"username", ArgType::string},
                                    {"password", ArgType::string},
                                    {"autoType", ArgType::boolean},
                                    {"expectName", ArgType::optional_string}};
constexpr ArgSpec kDeleteAccount[] = {
    {"port", ArgType::string}, {"index", ArgType::u8}, {"expectName", ArgType::optional_string}};
constexpr ArgSpec kSetAutoType[] = {{"port", ArgType::string},
                                    {"index", ArgType::u8},
                                    {"autoType", ArgType::boolean},
                                    {"expectName", ArgType::optional_string}};
constexpr ArgSpec kSetLayout[] = {{"port", ArgType::string}, {"layout", ArgType::string}};
constexpr ArgSpec kSetWipeLimit[] = {{"port", ArgType::string}, {"limit", ArgType::u8}};
constexpr ArgSpec kText[] = {{"text", ArgType::string}};
constexpr ArgSpec kExpected[] = {{"expected", ArgType::string}};
constexpr ArgSpec kUrl[] = {{"url", ArgType::string}};
constexpr ArgSpec kExportBackup[] = {
    {"port", ArgType::string}, {"password", ArgType::string}, {"fileName", ArgType::optional_string}};
constexpr ArgSpec kPlanImportCsv[] = {{"port", ArgType::string}, {"layout", ArgType::optional_string}};
constexpr ArgSpec kImportCsv[] = {{"port", ArgType::string}, {"handle", ArgType::optional_string}};
constexpr ArgSpec kImportBackup[] = {{"port", ArgType::string}, {"password", ArgType::string}};
constexpr ArgSpec kFlashFirmware[] = {{"port", ArgType::string}, {"handle", ArgType::optional_string}};
constexpr ArgSpec kCheckForUpdates[] = {{"appVersion", ArgType::string}, {"firmwareVersion", ArgType::optional_string}};

// A new command needs its entry here and a larger array size; with a size too large, the remaining
// entries would have a null handler. Handlers that dereference context.platform rely on
// needs_desktop being set in their entry. The mode is only information for callers: dispatch does
// not read it and runs sync and task commands alike on the calling thread.
const std::array<Entry, 23> kTable = {{
    {{"list_serial_ports", Mode::sync, {}}, cmd_list_serial_ports},
    {{"get_stick_status", Mode::sync, kPort}, cmd_get_stick_status},
    {{"list_accounts", Mode::sync, kListAccounts}, cmd_list_accounts},
    {{"take_update_report", Mode::sync, {}}, cmd_take_update_report},
    {{"get_account", Mode::sync, kPortIndex, false, true}, cmd_get_account},
    {{"add_account", Mode::sync, kAddAccount, false, true}, cmd_add_account},
    {{"edit_account", Mode::sync, kEditAccount, false, true}, cmd_edit_account},
    {{"delete_account", Mode::sync, kDeleteAccount}, cmd_delete_account},
    {{"set_auto_type", Mode::sync, kSetAutoType}, cmd_set_auto_type},
    {{"get_stick_config", Mode::sync, kPort}, cmd_get_stick_config},
    {{"set_layout", Mode::sync, kSetLayout}, cmd_set_layout},
    {{"set_wipe_limit", Mode::sync, kSetWipeLimit}, cmd_set_wipe_limit},
    {{"get_firmware_version", Mode::sync, kPort}, cmd_get_firmware_version},
    {{"copy_to_clipboard", Mode::sync, kText, true, true}, cmd_copy_to_clipboard},
    {{"clear_clipboard_if", Mode::sync, kExpected, true, true}, cmd_clear_clipboard_if},
    {{"open_url", Mode::sync, kUrl, true, false, msg::Id::open_url_needs_action}, cmd_open_url},
    {{"export_backup", Mode::task, kExportBackup, true, true}, cmd_export_backup},
    {{"import_backup", Mode::task, kImportBackup, true, true}, cmd_import_backup},
    {{"plan_import_csv", Mode::task, kPlanImportCsv, true}, cmd_plan_import_csv},
    {{"import_csv", Mode::task, kImportCsv, true}, cmd_import_csv},
    {{"check_for_updates", Mode::task, kCheckForUpdates, false, false, msg::Id::update_check_needs_action},
     cmd_check_for_updates},
    {{"choose_firmware", Mode::task, {}, true}, cmd_choose_firmware},
    {{"flash_firmware", Mode::task, kFlashFirmware, true}, cmd_flash_firmware},
}};

// The public view of the table, in the same order.
const std::array<CommandInfo, kTable.size()> kInfos = [] {
  // Reads kTable, which is defined earlier in the same source file and is therefore initialised
  // first. Keeping the order lets find_command use one index for both arrays.
  std::array<CommandInfo, kTable.size()> infos{};
  for (std::size_t i = 0; i < kTable.size(); ++i) infos[i] = kTable[i].info;
  return infos;
}();

// Names are compared exactly, including case, by a walk through the table.
std::optional<std::size_t> find_index(std::string_view name) {
  for (std::size_t i = 0; i < kTable.size(); ++i) {
    if (kTable[i].info.name == name) return i;
  }
  return std::nullopt;
}

}  // namespace

std::span<const CommandInfo> commands() { return kInfos; }

// The pointer leads into a constant array that lasts as long as the program, so callers may keep
// it. An unknown name gives null.
const CommandInfo* find_command(std::string_view name) {
  const auto index = find_index(name);
  return index ? &kInfos[*index] : nullptr;
}

std::optional<Mode> command_mode(std::string_view name) {
  const CommandInfo* info = find_command(name);
  if (info == nullptr) return std::nullopt;
  return info->mode;
}

// Walks arrays and objects to any depth. For objects the loop yields the values, so keys are left
// as they are, as are numbers, booleans and null.
void wipe_strings(Json& value) {
  if (value.is_string()) {
    // get_ref reaches the string stored in the JSON; get would return a copy and the original
    // would stay readable.
    secret::wipe(value.get_ref<std::string&>());
  } else if (value.is_structured()) {
    for (auto& item : value) wipe_strings(item);
  }
}

std::string unknown_command_message(std::string_view name) { return msg::text(msg::Id::unknown_command, {name}); }

std::expected<void, CallError> check_arguments(const CommandInfo& command, const Json& args) {
  // No arguments at all may come as null; anything else must be an object.
  if (!args.is_null() && !args.is_object()) {
    return std::unexpected(CallError{ErrorKind::argument, msg::text(msg::Id::arguments_not_object, {command.name}),
                                     msg::Id::arguments_not_object});
  }
  // Stops at the first argument that does not fit. For get_account with a port and index 256,
  // `port` passes and `index` fails, giving argument_not_u8 as the reason inside the message,
  // while the error's id is invalid_argument. Keys that are not listed are ignored. With null
  // arguments `value` stays null, so only commands without required arguments pass.
  for (const ArgSpec& spec : command.args) {
    const Json* value = nullptr;
    if (args.is_object()) {
      if (const auto it = args.find(spec.key); it != args.end()) value = &*it;
    }
    if (const auto reason = type_mismatch(value, spec.type)) {
      return std::unexpected(CallError{ErrorKind::argument,
                                       argument_message(command.name, spec.key, msg::text(*reason)),
                                       msg::Id::invalid_argument});
    }
  }
  return {};
}

CallResult dispatch(const Context& context, std::string_view name, const Json& args, const CallOptions& call) {
  // Set before anything else because the error messages below, like those made in the handler, are
  // worded in the caller's language.
  const msg::LanguageScope language(call.lang);
  const auto index = find_index(name);
  if (!index) {
    return std::unexpected(
        CallError{ErrorKind::unknown_command, unknown_command_message(name), msg::Id::unknown_command});
  }
  const Entry& entry = kTable[*index];
  // Must come before the handler, since Args reads the values without testing them.
  if (auto checked = check_arguments(entry.info, args); !checked) return std::unexpected(checked.error());
  // A caller without a desktop (a test, a script) gets a message, not a crash.
  if (entry.info.needs_desktop && context.platform == nullptr) {
    return operation_error(msg::text(msg::Id::no_desktop));
  }
  try {
    return entry.handler(Args(args), context, call);
  } catch (const std::exception& e) {
    // A fault in a command body must reach the page as a message, not end the program.
    return operation_error(msg::text(msg::Id::internal_error, {e.what()}));
  }
}

}  // namespace sorvik::bridge
