/*
 * Binds small sample objects, calls their methods with JSON texts as a page would, and compares
 * the answers as text, error wording included. The record specialisations give the samples a JSON
 * form and the bindable tables list their methods. Tests that make calls bind first, then open a
 * window inside inApp and go through answer, which looks the method up, runs it and encodes what
 * comes back. Binding Library under one name in several tests counts on each test starting with a
 * fresh registry. Signature checks and type descriptions are tested directly, without a call.
 */
#include "zemi/bind.h"

#include "base/log/log.h"
#include "zemi/window_fixture.h"

#include <stdexcept>

namespace zemi {

namespace {

// Covers the plain member kinds and, through parts, a record that contains itself. Echo sends it
// in and out again, so one call exercises both decoding and encoding.
struct Item {
  std::string name;
  int64_t size = 0;
  // The narrow type gives the range check its edge: 255 is accepted, while 300 and -1 are refused
  // instead of wrapping.
  uint8_t level = 0;
  std::optional<std::string> note;
  std::vector<Item> parts;
};

// A record with a number written as text.
struct Ticket {
  // Crosses as a JSON string because its member entry carries asString; a bare number is then an
  // error.
  int64_t id = 0;
  // Crosses as a whole number of nanoseconds, so 1500 is 1500 ns and 1.5 is refused.
  std::chrono::nanoseconds wait{0};
};

// Bytes, an instant and the members no other member names.
struct Parcel {
  std::vector<uint8_t> data;
  // The fixed length is part of the form: a text that decodes to 3 bytes is an error, and an
  // absent member leaves two zero bytes.
  std::array<uint8_t, 2> tag{};
  std::chrono::system_clock::time_point at{};
  std::string name;
  base::json::Value extra;
};
// Its only member is a catch-all map, so each member of the JSON object becomes an entry of
// counts.
struct Tally {
  std::map<std::string, int64_t> counts;
};

// A record with a stream inside. Describing it works, but binding a method that takes or returns
// it must fail, since a Channel may only be a parameter itself.
struct Holder {
  std::string name;
  Channel<int64_t> feed;
};

// One method for each kind of signature the binding tells apart: with context, variadic, value,
// Result, Status, void, const, and two that throw.
struct Library {
  int64_t Add(const pageContext& ctx, int64_t a, int64_t b) {
    // The context refers to the window weakly, so lock succeeds only while the window is alive.
    // Calls reads the flag afterwards to prove that a real context arrived.
    sawContext = ctx.window.lock() != nullptr;
    return a + b;
  }
  // The count after the bar shows how many arguments the vector took, which the joined text alone
  // would not show for none: "," with 1 and 2 gives "1,2|2", and no arguments at all give "|0".
  std::string Join(const std::string& sep, std::vector<int64_t> parts) {
    std::string out;
    for (int64_t p : parts) out += (out.empty() ? "" : sep) + std::to_string(p);
    return out + "|" + std::to_string(parts.size());
  }
  base::Result<int64_t> Fail() { return base::Error("the shelf is empty"); }
  base::Result<int64_t> Three() { return 3; }
  base::Status Fine() { return base::Ok(); }
  void Boom() { throw std::runtime_error("the shelf fell"); }
  // Throws something that is not a std::exception, so there is no message to read and the answer
  // can only name the type.
  void Thrown() { throw 42; }
  Item Echo(const Item& item) const { return item; }
  size_t Count(const std::vector<Item>& items) { return items.size(); }
  std::map<int64_t, std::string> Keys(std::map<int64_t, std::string> keyed) { return keyed; }
  Ticket Stamp(Ticket t) { return t; }

  bool sawContext = false;
};

struct Post {
  Parcel Pass(Parcel p) { return p; }
  Tally Count(Tally t) {
    // The right side of an assignment is evaluated first, so the size is taken before "seen" is
    // inserted: a and b give 2, not 3.
    t.counts["seen"] = static_cast<int64_t>(t.counts.size());
    return t;
  }
};

struct Empty {};
// Has a method but an empty type name in its table, so it can be bound only under an explicit
// name.
struct Unnamed {
  void Ping() {}
};
struct Holds {
  void Take(const Holder&) {}
};

}  // namespace

// The specialisations stand outside the unnamed namespace because they must be declared in a
// namespace enclosing the template's own. They also have to come before the tables and tests,
// whose use of describe and the JSON functions instantiates them.
template <>
struct record<Item> {
  static constexpr std::string_view name = "Item";
  static auto members() {
    // The order here is the order of the members in the encoded text. The two omitEmpty members
    // vanish when empty, which is why an Item decoded from {} comes back with only name, size and
    // level.
    return std::tuple{member("name", &Item::name), member("size", &Item::size), member("level", &Item::level),
                      member("note", &Item::note, omitEmpty), member("parts", &Item::parts, omitEmpty)};
  }
};

template <>
struct record<Ticket> {
  static constexpr std::string_view name = "Ticket";
  static auto members() {
    return std::tuple{member("id", &Ticket::id, asString, "The ticket's number."), member("wait", &Ticket::wait)};
  }
};

template <>
struct record<Parcel> {
  static constexpr std::string_view name = "Parcel";
  static auto members() {
    // The catch-all sits between at and name, and the unmatched members are written at that place:
    // b and a come out after at and before name, in the order the page sent them.
    return std::tuple{member("data", &Parcel::data), member("tag", &Parcel::tag), member("at", &Parcel::at),
                      otherMembers(&Parcel::extra), member("name", &Parcel::name)};
  }
};

template <>
struct record<Tally> {
  static constexpr std::string_view name = "Tally";
  static auto members() { return std::tuple{otherMembers(&Tally::counts)}; }
};

template <>
struct record<Holder> {
  static constexpr std::string_view name = "Holder";
  static auto members() { return std::tuple{member("name", &Holder::name), member("feed", &Holder::feed)}; }
};

template <>
struct bindable<Library> {
  static constexpr std::string_view typeName = "Library";
  static std::vector<methodOf<Library>> methods() {
    // Listed out of alphabetical order, which gives MethodsAreSortedByName something to check.
    // Join needs the variadic helper; as a plain entry its vector would be decoded from one JSON
    // array.
    return {{"Three", &Library::Three}, {"Add", &Library::Add},     variadic("Join", &Library::Join),
            {"Fail", &Library::Fail},   {"Fine", &Library::Fine},   {"Boom", &Library::Boom},
            {"Echo", &Library::Echo},   {"Count", &Library::Count}, {"Keys", &Library::Keys},
            {"Thrown", &Library::Thrown}, {"Stamp", &Library::Stamp}};
  }
};

template <>
struct bindable<Post> {
  static constexpr std::string_view typeName = "Post";
  static std::vector<methodOf<Post>> methods() { return {{"Pass", &Post::Pass}, {"Count", &Post::Count}}; }
};

// An empty table compiles; the refusal comes when the service is bound.
template <>
struct bindable<Empty> {
  static constexpr std::string_view typeName = "Empty";
  static std::vector<methodOf<Empty>> methods() { return {}; }
};

template <>
struct bindable<Unnamed> {
  // With no name given to bind, the service name stays empty, and typeText supplies the C++
  // spelling for the error text.
  static constexpr std::string_view typeName = "";
  static std::vector<methodOf<Unnamed>> methods() { return {{"Ping", &Unnamed::Ping}}; }
};

template <>
struct bindable<Holds> {
  static constexpr std::string_view typeName = "Holds";
  static std::vector<methodOf<Holds>> methods() { return {{"Take", &Holds::Take}}; }
};

namespace {

// Success gives an empty text, so an empty expected error in the tables below means that the
// binding must succeed.
std::string errorOf(const base::Status& st) { return st.ok() ? "" : st.error().Text(); }

class BindTest : public WindowFixture {
 protected:
  // Calls the method with the arguments' JSON texts from the window's page.
  base::Result<base::json::Value> callWith(const std::string& full, const std::vector<std::string>& texts) {
    // The name is looked up before window is used, so an unbound name is answered without touching
    // the window.
    const method* m = lookupMethod(full);
    if (!m) return notBound(full);
    // The views point into texts, which the caller keeps alive until call returns.
    std::vector<std::string_view> args(texts.begin(), texts.end());
    return call(*m, *window, window->pageContext(), "tok", args);
  }
  // The reply's value as JSON text, or "error: " and the error's text.
  std::string answer(const std::string& full, const std::vector<std::string>& texts) {
    base::Result<base::json::Value> r = callWith(full, texts);
    return r.ok() ? base::json::Encode(*r) : "error: " + r.error().Text();
  }

  // Assigned inside inApp by each test that calls methods; answer dereferences it for a bound
  // name. Holding it here keeps the object usable after the window has been closed.
  std::shared_ptr<Window> window;
};

// A name may start with a letter, $ or _ and go on with digits, but a leading digit, a hyphen or a
// non-ASCII letter is refused.
TEST_F(BindTest, ServiceNames) {
  struct {
    std::string name, error;
  } rows[] = {
      {"$lib", ""},
      {"_lib", ""},
      {"lib2", ""},
      {"Lib_$9", ""},
      {"9lives", "zemi: service name \"9lives\" is not a valid identifier"},
      {"has-hyphen", "zemi: service name \"has-hyphen\" is not a valid identifier"},
      {"caf\xc3\xa9", "zemi: service name \"caf\xc3\xa9\" is not a valid identifier"},
      {"", ""},  // the type's name
  };
  // Each row binds a new object into the same registry, so the names must differ from one another
  // and from "Library", which the empty row takes.
  for (const auto& row : rows) {
    EXPECT_EQ(errorOf(zemi::bind(row.name, std::make_shared<Library>(), false)), row.error) << row.name;
  }
  EXPECT_NE(lookupMethod("Library.Add"), nullptr);
  EXPECT_NE(lookupMethod("$lib.Add"), nullptr);
}

TEST_F(BindTest, BindingErrors) {
  // The first binding stays whole and usable after the second fails.
  ASSERT_TRUE(zemi::bind("Shelf", std::make_shared<Library>(), false).ok());
  EXPECT_EQ(errorOf(zemi::bind("Shelf", std::make_shared<Library>(), false)), "zemi: a service named Shelf is already bound");
  // The name is taken as well, but the null check in bind comes first and decides the error.
  EXPECT_EQ(errorOf(zemi::bind("Shelf", std::shared_ptr<Library>(), false)), "zemi: cannot bind nil");
  EXPECT_EQ(errorOf(zemi::bind("", std::make_shared<Empty>(), false)), "zemi: Empty has no exported methods to bind");
  EXPECT_EQ(errorOf(zemi::bind("", std::make_shared<Unnamed>(), false)),
            "zemi: cannot bind zemi::(anonymous namespace)::Unnamed: type has no name, use BindAs");
  // The same type that was just refused binds once it is given a name.
  EXPECT_TRUE(zemi::bind("Pinger", std::make_shared<Unnamed>(), false).ok());
  EXPECT_EQ(errorOf(zemi::bind("", std::make_shared<Holds>(), false)),
            "zemi: Holds.Take: parameter 1: type Holder holds a Channel, which can only be a parameter");
  EXPECT_EQ(lookupMethod("Holds.Take"), nullptr);  // nothing of a failed service
  // The framework's own service name needs no identifier.
  EXPECT_EQ(errorOf(bindFuncs("zemi:window", {func("Ping", +[] {})})),
            "zemi: a service named zemi:window is already bound");
  // Calls the service from the start of the test, to show that the failures since then left its
  // methods in place.
  inApp([&] {
    window = NewWindow({});
    EXPECT_EQ(answer("Shelf.Three", {}), "3");
  });
}

TEST_F(BindTest, BindAsStopsTheProgram) {
  // The statement runs in a child process, so its exit does not end the test run, and the text is
  // matched against what the child writes to stderr.
  EXPECT_DEATH(BindAs("no-good", std::make_shared<Library>()), "zemi: service name \"no-good\" is not a valid identifier");
}

// Checks on signatures that the templates cannot produce, whose texts stay.
TEST_F(BindTest, SignatureChecks) {
  // Signatures hold plain pointers to these descriptions, so they must outlive the rows that use
  // them; static storage sees to that.
  static const tsgen::Type boolKey{tsgen::Kind::Bool, "bool"};
  static const tsgen::Type text{tsgen::Kind::String, "std::string"};
  // The last two fields are the element and the key, in that order: text values under bool keys.
  static const tsgen::Type boolMap{tsgen::Kind::Map, "std::map<bool, std::string>", false, &text, &boolKey};
  static const tsgen::Type fn{tsgen::Kind::Func, "std::function<void()>"};
  // A Channel is allowed as a parameter, but what it carries is searched too, so the expected
  // error names the inner Channel<int64_t>.
  static const tsgen::Type nested{tsgen::Kind::Channel, "zemi::Channel<zemi::Channel<int64_t>>", false,
                                  &describe<Channel<int64_t>>()};
  // Parameters are numbered without the context: in the first row the list is context, text, map,
  // and the map is reported as parameter 2. The last row, a context and a plain Channel, must
  // pass.
  struct {
    signature sig;
    std::string error;
  } rows[] = {
      {{false, {&contextType(), &text, &boolMap}, {}},
       "zemi: S.M: parameter 2: map key type bool cannot be encoded as JSON"},
      {{false, {&describe<std::map<std::string, Channel<int64_t>>>()}, {}},
       "zemi: S.M: parameter 1: type std::map<std::string, zemi::Channel<int64_t>> holds a Channel, which can only "
       "be a parameter"},
      {{false, {&nested}, {}}, "zemi: S.M: parameter 1: type zemi::Channel<int64_t> holds a Channel, which can only be a parameter"},
      {{false, {}, {&fn}}, "zemi: S.M: result: type std::function<void()> cannot be encoded as JSON"},
      {{false, {}, {&describe<Holder>(), &errorType()}},
       "zemi: S.M: result: type Holder holds a Channel, which can only be a parameter"},
      {{false, {}, {&text, &text}}, "zemi: S.M: the second result must be an error"},
      {{false, {}, {&text, &text, &errorType()}}, "zemi: S.M: methods may return at most a value and an error"},
      {{false, {&contextType(), &describe<Channel<int64_t>>()}, {&errorType()}}, ""},
  };
  for (const auto& row : rows) {
    // The empty invoker is enough because newMethod checks and records the signature without
    // running anything.
    base::Result<method> m = newMethod("S", "M", row.sig, {});
    EXPECT_EQ(m.ok() ? "" : m.error().Text(), row.error);
  }
  base::Result<method> streaming =
      newMethod("S", "M", {false, {&contextType(), &text, &describe<Channel<int64_t>>()}, {&errorType()}}, {});
  ASSERT_TRUE(streaming.ok());
  EXPECT_TRUE(streaming->ctx);
  // One flag per parameter after the context, so the three declared types give two flags.
  EXPECT_EQ(streaming->chans, (std::vector<bool>{false, true}));
  EXPECT_TRUE(streaming->streams);
  EXPECT_TRUE(streaming->hasErr);
  // The only declared result is the error, which sets hasErr and leaves no value type.
  EXPECT_EQ(streaming->result, nullptr);
}

TEST_F(BindTest, MethodsAreSortedByName) {
  ASSERT_TRUE(zemi::bind("", std::make_shared<Library>(), false).ok());
  // Taken only after bind has returned, because adding a service writes the fields this mutex
  // guards; binding while holding it would block.
  std::shared_lock lock(p->bindings->mu);
  // An assertion, not an expectation, since the lines below index both entries. The framework's
  // service is bound when the registry is made and therefore comes first.
  ASSERT_EQ(p->bindings->services.size(), 2u);
  EXPECT_EQ(p->bindings->services[0]->name, "zemi:window");
  std::vector<std::string> names;
  for (const auto& m : p->bindings->services[1]->methods) names.push_back(m->name);
  EXPECT_EQ(names, (std::vector<std::string>{"Add", "Boom", "Count", "Echo", "Fail", "Fine", "Join", "Keys", "Stamp",
                                             "Three", "Thrown"}));
  // Hides the fixture's window member for the rest of this test.
  const auto& window = p->bindings->services[0]->methods;
  EXPECT_EQ(window.size(), 8u);
  EXPECT_TRUE(p->bindings->services[0]->internal);
}

TEST_F(BindTest, Calls) {
  // Kept here so that the flag set by Add can be read from the very object the registry calls.
  auto lib = std::make_shared<Library>();
  ASSERT_TRUE(zemi::bind("", lib, false).ok());
  inApp([&] {
    window = NewWindow({});
    // Argument numbers in errors count from 1 over the whole call, also inside a variadic tail: in
    // Join with ",", 1, 2, true, 4 the flag is the third number but argument 4. A missing or null
    // argument leaves the parameter at its zero value, so Add with 2 alone gives 2.
    struct {
      std::string method;
      std::vector<std::string> args;
      std::string answer;
    } rows[] = {
        {"Library.Add", {"2", "3"}, "5"},
        {"Library.Add", {"2"}, "2"},                 // the missing one is zero
        {"Library.Add", {"2", "3", "\"extra\""}, "5"},  // past the last: ignored
        {"Library.Add", {"2", "null"}, "2"},
        {"Library.Add", {"2", "1.5"}, "error: invalid argument 2: cannot decode a number with a fraction or an exponent into int64_t"},
        {"Library.Add", {"\"2\""}, "error: invalid argument 1: cannot decode a string into int64_t"},
        {"Library.Join", {"\",\""}, "\"|0\""},
        {"Library.Join", {"\",\"", "1", "2", "3", "4", "5"}, "\"1,2,3,4,5|5\""},
        {"Library.Join", {"\",\"", "1", "2", "true", "4"}, "error: invalid argument 4: cannot decode a flag into int64_t"},
        {"Library.Join", {}, "\"|0\""},
        {"Library.Three", {}, "3"},
        {"Library.Fail", {}, "error: the shelf is empty"},
        {"Library.Fine", {}, "null"},
        {"Library.Boom", {}, "error: panic: the shelf fell"},
        {"Library.Add", {"40", "2"}, "42"},  // the service goes on after a panic
        {"Library.Thrown", {}, "error: panic: an exception of type int"},
        {"Library.Missing", {}, "error: method Library.Missing is not bound"},
        {"Missing", {}, "error: method Missing is not bound"},
        {"plugin:shelf.Get", {}, "error: the shelf plugin is not used: call zemi.Use with it before App.Run"},
        {"plugin:", {}, "error: the  plugin is not used: call zemi.Use with it before App.Run"},
        {"zemi:window.IsMaximized", {}, "false"},
    };
    // The rows run in order on one object, so the Add after Boom shows that an exception does not
    // spoil later calls.
    for (const auto& row : rows) {
      EXPECT_EQ(answer(row.method, row.args), row.answer) << row.method;
    }
    EXPECT_TRUE(lib->sawContext);
  });
}

TEST_F(BindTest, PanicsAreLoggedWithTheirType) {
  ASSERT_TRUE(zemi::bind("", std::make_shared<Library>(), false).ok());
  std::vector<std::string> lines;
  // The sink captures lines by reference, so it has to be taken out again before lines goes out of
  // scope.
  base::log::SetSink([&](std::string_view line) { lines.emplace_back(line); });
  inApp([&] {
    window = NewWindow({});
    EXPECT_EQ(answer("Library.Boom", {}), "error: panic: the shelf fell");
  });
  base::log::SetSink(nullptr);
  // The message and the exception's type must arrive as a single entry, although the text contains
  // a line break.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("zemi: panic in Library.Boom: the shelf fell\n"), std::string::npos);
  EXPECT_NE(lines[0].find("std::runtime_error"), std::string::npos);
}

TEST_F(BindTest, RecordsDecodeStrictly) {
  ASSERT_TRUE(zemi::bind("", std::make_shared<Library>(), false).ok());
  inApp([&] {
    window = NewWindow({});
    // Member names match by exact case and unknown ones are skipped, so the second row gives an
    // Item of zero values. Numbers are never rounded or wrapped: 1e2 is refused although it equals
    // 100, and 9223372036854775808 is one more than int64_t holds. An error inside a nested record
    // carries the path to it, as in "Item.parts: Item.level".
    struct {
      std::string arg, answer;
    } rows[] = {
        {R"({"name":"a","size":7,"level":255,"note":"n","parts":[{"name":"b"}]})",
         R"({"name":"a","size":7,"level":255,"note":"n","parts":[{"name":"b","size":0,"level":0}]})"},
        {R"({"Name":"wrong case","SIZE":7,"unknown":[1,{}]})", R"({"name":"","size":0,"level":0})"},
        {R"({"size":1.5})", "error: invalid argument 1: Item.size: cannot decode a number with a fraction or an exponent into int64_t"},
        {R"({"size":1e2})", "error: invalid argument 1: Item.size: cannot decode a number with a fraction or an exponent into int64_t"},
        {R"({"level":300})", "error: invalid argument 1: Item.level: number out of range for uint8_t"},
        {R"({"level":-1})", "error: invalid argument 1: Item.level: number out of range for uint8_t"},
        {R"({"size":9223372036854775808})", "error: invalid argument 1: Item.size: number out of range for int64_t"},
        {R"({"parts":[{"level":"x"}]})", "error: invalid argument 1: Item.parts: Item.level: cannot decode a string into uint8_t"},
        {R"({"note":null,"name":null})", R"({"name":"","size":0,"level":0})"},
        {"[]", "error: invalid argument 1: cannot decode an array into Item"},
        {R"({"name":"a","name":"b"})", "error: invalid argument 1: "},  // a duplicate: undecodable
        {"{\"name\":\"\xff\"}", "error: invalid argument 1: "},        // raw invalid UTF-8
        {std::string(20000, '[') + std::string(20000, ']'), "error: invalid argument 1: "},
        {R"({"name":"\ud800x"})", "{\"name\":\"\xef\xbf\xbdx\",\"size\":0,\"level\":0}"},  // a lone surrogate
        {"{", "error: invalid argument 1: "},
    };
    for (const auto& row : rows) {
      const std::string got = answer("Library.Echo", {row.arg});
      // An expected text ending in ": " is only a prefix. It is used where the JSON text itself
      // cannot be read, so the parser's own wording is left open.
      if (row.answer.ends_with(": ")) {
        EXPECT_TRUE(got.starts_with(row.answer)) << got;
      } else {
        EXPECT_EQ(got, row.answer) << row.arg;
      }
    }
    // Empty objects are valid records, so three of them decode to three default Items.
    EXPECT_EQ(answer("Library.Count", {R"([{},{},{}])"}), "3");
    EXPECT_EQ(answer("Library.Stamp", {R"({"id":"12","wait":1500})"}), R"({"id":"12","wait":1500})");
    EXPECT_EQ(answer("Library.Stamp", {R"({"id":12})"}), "error: invalid argument 1: Ticket.id: cannot decode a number into std::string");
    EXPECT_EQ(answer("Library.Stamp", {R"({"wait":1.5})"}),
              "error: invalid argument 1: Ticket.wait: cannot decode a number into std::chrono::nanoseconds: a whole number of nanoseconds");
    // Encoding follows the map's numeric order, so 2 stands before 10; sorted as text, 10 would
    // come first.
    EXPECT_EQ(answer("Library.Keys", {R"({"2":"b","10":"a"})"}), R"({"2":"b","10":"a"})");
    EXPECT_EQ(answer("Library.Keys", {R"({"-7":"b","0":"a","9223372036854775807":"c"})"}),
              R"({"-7":"b","0":"a","9223372036854775807":"c"})");
    // A key is read only in the one spelling the encoder writes, so no two
    // spellings of one key merge.
    for (const char* key : {"x", "", "01", "-0", "00", "+1", " 1", "1 ", "1.0", "9223372036854775808"}) {
      // Doubled braces are literal braces for fmt. Each bad key stands beside a valid "1", so
      // spellings such as "01" or "+1" would silently overwrite or lose an entry if they were
      // accepted.
      EXPECT_EQ(answer("Library.Keys", {fmt::format(R"({{"1":"a","{}":"b"}})", key)}),
                "error: invalid argument 1: cannot decode an object key into int64_t")
          << key;
    }
  });
}

TEST_F(BindTest, BytesInstantsAndOtherMembersCrossAsTheClientTypesThem) {
  ASSERT_TRUE(zemi::bind("", std::make_shared<Post>(), false).ok());
  inApp([&] {
    window = NewWindow({});
    // Instants are encoded in UTC whatever offset they came with: 04:30:00.5+01:00 returns as
    // 03:30:00.5Z, and 23:59:59-00:30 moves into the next day as 00:29:59Z. Absent members come
    // back as zero values: empty data, two zero bytes for tag and the 1970 epoch for at.
    struct {
      std::string arg, answer;
    } rows[] = {
        {R"({"data":"AAEC/w==","tag":"q80=","at":"2026-12-17T04:30:00.5+01:00","name":"n"})",
         R"({"data":"AAEC/w==","tag":"q80=","at":"2026-12-17T03:30:00.5Z","name":"n"})"},
        {R"({"at":"2026-01-02T03:04:05.000000001Z"})",
         R"({"data":"","tag":"AAA=","at":"2026-01-02T03:04:05.000000001Z","name":""})"},
        {R"({"at":"1999-12-31T23:59:59-00:30"})",
         R"({"data":"","tag":"AAA=","at":"2000-01-01T00:29:59Z","name":""})"},
        // Members no other member names come back as they went.
        {R"({"b":[1,{"c":null}],"name":"x","a":"y"})",
         R"({"data":"","tag":"AAA=","at":"1970-01-01T00:00:00Z","b":[1,{"c":null}],"a":"y","name":"x"})"},
        {R"({"data":[0,1]})", "error: invalid argument 1: Parcel.data: cannot decode an array into std::vector<uint8_t>"},
        {R"({"data":"AAE"})", "error: invalid argument 1: Parcel.data: cannot decode a string into std::vector<uint8_t>: not Base64"},
        {R"({"data":"AA E="})", "error: invalid argument 1: Parcel.data: cannot decode a string into std::vector<uint8_t>: not Base64"},
        {R"({"tag":"AAAA"})", "error: invalid argument 1: Parcel.tag: cannot decode 3 bytes into std::array<uint8_t, 2>"},
    };
    for (const auto& row : rows) EXPECT_EQ(answer("Post.Pass", {row.arg}), row.answer) << row.arg;
    const std::string badTime =
        "error: invalid argument 1: Parcel.at: cannot decode a string into std::chrono::system_clock::time_point: ";
    // Each text breaks one point of the form: a day that does not exist, no T, no offset,
    // lower-case letters, hour 24, second 60, an empty fraction, ten fraction digits, a one-digit
    // offset hour, a two-digit year, and nothing at all.
    for (const char* at : {"2026-02-30T00:00:00Z", "2026-01-02 03:04:05Z", "2026-01-02T03:04:05", "2026-01-02t03:04:05z",
                           "2026-01-02T24:00:00Z", "2026-01-02T03:04:60Z", "2026-01-02T03:04:05.Z",
                           "2026-01-02T03:04:05.1234567891Z", "2026-01-02T03:04:05+1:00", "26-01-02T03:04:05Z", ""}) {
      EXPECT_EQ(answer("Post.Pass", {fmt::format(R"({{"at":"{}"}})", at)}), badTime + "not an RFC 3339 time") << at;
    }
    // The text is well formed, but a 64-bit count of nanoseconds from 1970 reaches back only to
    // 1677, so it gets an error of its own.
    EXPECT_EQ(answer("Post.Pass", {R"({"at":"1600-01-01T00:00:00Z"})"}), badTime + "a time the clock cannot hold");
    EXPECT_EQ(answer("Post.Pass", {R"({"at":5})"}),
              "error: invalid argument 1: Parcel.at: cannot decode a number into std::chrono::system_clock::time_point");
    // A catch-all map: every member, each decoded as its values are.
    EXPECT_EQ(answer("Post.Count", {R"({"a":1,"b":2})"}), R"({"a":1,"b":2,"seen":2})");
    // The failing value belongs to the catch-all, so the error names the record but no member.
    EXPECT_EQ(answer("Post.Count", {R"({"a":"x"})"}), "error: invalid argument 1: Tally: cannot decode a string into int64_t");
  });
}

// Needs no fixture: descriptions are built from the types alone, without a registry or a window.
TEST(JSONForm, RecordDescriptions) {
  const tsgen::Type& item = describe<Item>();
  EXPECT_EQ(item.kind, tsgen::Kind::Record);
  EXPECT_TRUE(item.named);
  // Copies the compared parts of a field into a plain value, so that whole lists can be compared
  // at once. The type is compared by name here and by address or kind below.
  struct Row {
    std::string name, type;
    bool optional, quoted;
    std::string doc;
    bool operator==(const Row&) const = default;
  };
  auto rows = [](const tsgen::Type& t) {
    std::vector<Row> out;
    for (const tsgen::Field& f : t.fields()) out.push_back({f.name, f.type->name, f.optional, f.quoted, f.doc});
    return out;
  };
  EXPECT_EQ(rows(item), (std::vector<Row>{{"name", "std::string", false, false, ""},
                                          {"size", "int64_t", false, false, ""},
                                          {"level", "uint8_t", false, false, ""},
                                          {"note", "std::optional<std::string>", true, false, ""},
                                          {"parts", "std::vector<Item>", true, false, ""}}));
  EXPECT_EQ(item.fields()[4].type->elem, &item);  // a record may hold itself
  EXPECT_EQ(rows(describe<Ticket>()), (std::vector<Row>{{"id", "int64_t", false, true, "The ticket's number."},
                                                        {"wait", "std::chrono::nanoseconds", false, false, ""}}));
  EXPECT_EQ(describe<Ticket>().fields()[1].type->kind, tsgen::Kind::Duration);
  using Keyed = std::map<int64_t, std::vector<std::string>>;
  EXPECT_EQ(describe<Keyed>().key->kind, tsgen::Kind::Int);
  // Const and reference are stripped, and the same description object is returned. The address
  // matters, since hasChannel tells types already searched by their pointers.
  EXPECT_EQ(&describe<const Item&>(), &item);
  // The catch-all has no name of its own, so its row starts with an empty text; the fallback flag
  // is what marks it.
  EXPECT_EQ(rows(describe<Parcel>())[3], (Row{"", "base::json::Value", false, false, ""}));
  EXPECT_TRUE(describe<Parcel>().fields()[3].fallback);
  EXPECT_EQ(describe<Parcel>().fields()[2].type->kind, tsgen::Kind::Time);
}

// The steps build on one another, each starting from the window state the previous one left:
// ToggleMaximize gives false only because Maximize ran before it.
TEST_F(BindTest, WindowServiceActsOnTheCallingWindow) {
  inApp([&] {
    window = NewWindow({});
    EXPECT_EQ(answer("zemi:window.SetTitle", {"\"Shelf\""}), "null");
    EXPECT_EQ(window->Title(), "Shelf");
    EXPECT_EQ(answer("zemi:window.Maximize", {}), "null");
    EXPECT_EQ(answer("zemi:window.IsMaximized", {}), "true");
    EXPECT_EQ(answer("zemi:window.ToggleMaximize", {}), "null");
    EXPECT_EQ(answer("zemi:window.IsMaximized", {}), "false");
    EXPECT_EQ(answer("zemi:window.Minimize", {}), "null");
    EXPECT_TRUE(window->IsMinimized());
    EXPECT_EQ(answer("zemi:window.ToggleFullScreen", {}), "null");
    EXPECT_TRUE(window->IsFullScreen());
    bool asked = false;
    // The handler writes to a local variable by reference, which is sound here because Close is
    // called while that variable is still in scope.
    window->OnClose([&](CloseEvent&) { asked = true; });
    EXPECT_EQ(answer("zemi:window.Close", {}), "null");
    EXPECT_TRUE(asked);
    // Destroyed means the window is closed, not freed: the fixture's pointer still holds the
    // object, so the next call can take its page context.
    EXPECT_TRUE(window->IsDestroyed());
    EXPECT_EQ(answer("zemi:window.SetTitle", {"\"gone\""}), "null");  // a closed window: nothing
  });
}

}  // namespace
}  // namespace zemi
