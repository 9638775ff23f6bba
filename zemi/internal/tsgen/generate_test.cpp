#include "zemi/internal/tsgen/generate.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zemi::tsgen {
namespace {

using ::testing::HasSubstr;

// Descriptions as zemi/jsonform.h makes them, written out by hand.
const Type genString{Kind::String, "std::string"};
const Type genInt{Kind::Int, "int64_t"};
const Type genByte{Kind::Uint, "uint8_t"};
const Type genBytes{Kind::List, "std::vector<uint8_t>", false, &genByte};
const Type genStrings{Kind::List, "std::vector<std::string>", false, &genString};
const Type genIntMap{Kind::Map, "std::map<int64_t, std::vector<std::string>>", false, &genStrings, &genInt};
const Type genOptString{Kind::Optional, "std::optional<std::string>", false, &genString};
const Type genOptInt{Kind::Optional, "std::optional<int64_t>", false, &genInt};
const Type genRaw{Kind::Raw, "base::json::Value"};
const Type genTime{Kind::Time, "std::chrono::system_clock::time_point"};
const Type genTimes{Kind::List, "std::vector<std::chrono::system_clock::time_point>", false, &genTime};

const std::vector<Field>& genItemFields() {
  static const std::vector<Field> f{
      {"name", "name", &genString, false, false, "The name shown."},
      {"count", "count", &genInt, false, true, ""},
      {"limit", "limit", &genOptInt, false, true, ""},
      {"note", "note", &genOptString, true, false, ""},
      {"two-words", "twoWords", &genString, false, false, ""},
      {"", "extra", &genRaw, false, false, "Whatever else the entry holds.", true},
      // Two members under one name: neither can win.
      {"dup", "a", &genString, false, false, ""},
      {"dup", "b", &genInt, false, false, ""},
  };
  return f;
}
const Type genStoreItem{Kind::Record, "store::Item", true, nullptr, nullptr, 0, false, &genItemFields,
                        "An entry of the store.\nSecond line, with a */ inside."};
const Type genApiItem{Kind::Record, "api::Item", true};
const Type genOptItem{Kind::Optional, "std::optional<store::Item>", false, &genStoreItem};
const Type genOptOptItem{Kind::Optional, "std::optional<std::optional<store::Item>>", false, &genOptItem};
const Type genOptItems{Kind::List, "std::vector<std::optional<store::Item>>", false, &genOptItem};

Type genEnum(std::string name, std::vector<std::string> values) {
  Type t{Kind::String, std::move(name), true};
  t.values = std::move(values);
  return t;
}
const Type genMode = genEnum("Mode", {"light", "dark", "auto", "dark"});
const Type genPlain = genEnum("Plain", {});
const Type genModes{Kind::List, "std::vector<Mode>", false, &genMode};
Type genSpeed() {
  Type t{Kind::Float, "Speed", true};
  t.values = {"1", "2", "4"};
  return t;
}
const std::vector<Field>& genLooseFields() {
  static const std::vector<Field> f{{"id", "id", &genInt}, {"", "rest", &genIntMap, false, false, "", true}};
  return f;
}
const Type genLoose{Kind::Record, "", false, nullptr, nullptr, 0, false, &genLooseFields};

// A service with one method returning `result`.
std::string genModule(const Type& result) {
  Service s{"Lib", "Lib", "", {Method{"Get", {}, {}, false, &result}}};
  base::Result<std::string> out = Generate({s}, {});
  return out.ok() ? *out : out.error().Text();
}

TEST(Generate, RefusedNames) {
  const Method get{"Get"};
  struct {
    std::vector<Service> services;
    std::vector<Event> events;
    std::string error;
  } rows[] = {
      {{{"call", "", "", {get}}}, {}, "service \"call\" conflicts with a generated TypeScript binding"},
      {{{"delete", "", "", {get}}}, {}, "service \"delete\" is not a TypeScript binding name"},
      {{{"my-lib", "", "", {get}}}, {}, "service \"my-lib\" is not a TypeScript binding name"},
      {{{"events", "", "", {get}}}, {{"opened", &genString}}, "service \"events\" conflicts with a generated TypeScript binding"},
      {{{"Lib", "", "", {Method{"URL"}, Method{"Url"}}}},
       {},
       "service Lib: methods URL and Url both generate TypeScript name \"url\""},
      {{}, {{"file-opened", &genString}, {"file.opened", &genString}},
       "events \"file-opened\" and \"file.opened\" both generate TypeScript name fileOpened"},
  };
  for (const auto& row : rows) {
    base::Result<std::string> out = Generate(row.services, row.events);
    ASSERT_FALSE(out.ok()) << row.error;
    EXPECT_EQ(out.error().Text(), row.error);
  }
  // "events" is free when nothing is declared.
  EXPECT_TRUE(Generate({{"events", "", "", {get}}}, {}).ok());
}

TEST(Generate, TypesAsTheirJSON) {
  const Type speed = genSpeed();
  struct {
    const Type* result;
    std::string promise;
    std::string declared;  // a text the module must hold besides
  } rows[] = {
      {&genOptOptItem, "Promise<Item | null>", "export interface Item {"},
      {&genBytes, "Promise<string>", ""},
      {&genIntMap, "Promise<Record<number, string[]>>", ""},
      {&genOptItems, "Promise<(Item | null)[]>", ""},
      {&genModes, "Promise<Mode[]>", "export type Mode = \"light\" | \"dark\" | \"auto\";\n"},
      {&genPlain, "Promise<Plain>", "export type Plain = string;\n"},
      {&genTimes, "Promise<string[]>", ""},
      {&speed, "Promise<Speed>", "export type Speed = 1 | 2 | 4;\n"},
      {&genLoose, "Promise<{ id: number; [key: string]: unknown }>", ""},
  };
  for (const auto& row : rows) {
    const std::string module = genModule(*row.result);
    EXPECT_THAT(module, HasSubstr("  get(): " + row.promise + " {\n")) << row.result->name;
    EXPECT_THAT(module, HasSubstr(row.declared)) << row.result->name;
  }
}

TEST(Generate, RecordMembers) {
  EXPECT_THAT(genModule(genStoreItem), HasSubstr("/**\n"
                                                 " * An entry of the store.\n"
                                                 " * Second line, with a *\\/ inside.\n"
                                                 " */\n"
                                                 "export interface Item {\n"
                                                 "  /** The name shown. */\n"
                                                 "  name: string;\n"
                                                 "  count: string;\n"
                                                 "  limit: string | null;\n"
                                                 "  note?: string;\n"
                                                 "  \"two-words\": string;\n"
                                                 "  /** Whatever else the entry holds. */\n"
                                                 "  [key: string]: unknown;\n"
                                                 "}\n"));
}

TEST(Generate, SameNamesInTwoNamespaces) {
  Service s{"Lib", "", "", {Method{"A", {}, {}, false, &genStoreItem}, Method{"B", {}, {}, false, &genApiItem}}};
  base::Result<std::string> out = Generate({s}, {});
  ASSERT_TRUE(out.ok()) << out.error().Text();
  EXPECT_THAT(*out, HasSubstr("a(): Promise<Item>"));
  EXPECT_THAT(*out, HasSubstr("b(): Promise<ApiItem>"));
  EXPECT_THAT(*out, HasSubstr("export interface ApiItem {}\n"));
}

TEST(Generate, WholeModule) {
  const Type theme{Kind::Record, "zemi::ThemePreferences", true};
  Method find{"Find", {&genString, &genInt}, {false, false}, false, &genStrings, true, {"call", "_"}, "Finds."};
  Method tag{"Tag", {&genString, &genStrings}, {false, false}, true, nullptr, false, {"name", "tags"}};
  Method watch{"Watch", {&genString}, {true}, false, &theme, false, {"into"}};
  Service s{"Library", "Library", "The user's library.", {find, tag, watch}};
  base::Result<std::string> out = Generate({s}, {{"theme:changed", &theme, "Sent when the theme changes."}});
  ASSERT_TRUE(out.ok()) << out.error().Text();
  EXPECT_EQ(*out,
            "// Code generated by `zemi generate`. DO NOT EDIT.\n"
            "\n"
            "import { call, event, type Channel, type ThemePreferences } from \"zemi-runtime\";\n"
            "\n"
            "// ---- Services ----\n"
            "\n"
            "/** The user's library. */\n"
            "export const Library = {\n"
            "  /** Finds. */\n"
            "  find(call_: string, arg1: number): Promise<string[]> {\n"
            "    return call(\"Library.Find\", call_, arg1);\n"
            "  },\n"
            "  tag(name: string, ...tags: string[]): Promise<void> {\n"
            "    return call(\"Library.Tag\", name, ...tags);\n"
            "  },\n"
            "  watch(into: Channel<string>): Promise<ThemePreferences> {\n"
            "    return call(\"Library.Watch\", into);\n"
            "  },\n"
            "} as const;\n"
            "\n"
            "// ---- Events ----\n"
            "\n"
            "/** Events sent by the native side: subscribe to one by calling its `on` function with a listener. */\n"
            "export const events = {\n"
            "  /** Sent when the theme changes. */\n"
            "  themeChanged: event<ThemePreferences>(\"theme:changed\"),\n"
            "} as const;");
}

TEST(Names, Table) {
  EXPECT_EQ(camel("GetState"), "getState");
  EXPECT_EQ(camel("URLFor"), "urlFor");
  EXPECT_EQ(camel("ID"), "id");
  EXPECT_EQ(camel("ÉtatDuJeu"), "étatDuJeu");
  EXPECT_EQ(camel("get"), "get");
  EXPECT_EQ(safeName("delete"), "delete_");
  EXPECT_EQ(safeName("9 lives"), "_9_lives");
  EXPECT_EQ(safeName(""), "_");
  EXPECT_EQ(typeName("Page<api::Item>"), "PageItem");
  EXPECT_EQ(typeName("desktop::store::Item"), "Item");
  EXPECT_EQ(typeName("switch"), "Switch");
  EXPECT_EQ(eventKey("file-opened"), "fileOpened");
  EXPECT_EQ(eventKey("App.Theme_changed"), "appThemeChanged");
  EXPECT_EQ(eventKey("-lead"), "lead");
  EXPECT_EQ(eventKey("9lives"), "\"9lives\"");
  EXPECT_EQ(quote("a\t\"b\\\n\x01é"), "\"a\\t\\\"b\\\\\\n\\u0001é\"");
}

}  // namespace
}  // namespace zemi::tsgen
