/*
 * Runs validate over descriptions built by hand and compares the exact error texts, an empty text
 * standing for success. The constants refer to one another by address, so one refused type is
 * reached directly, through a list, as a map value and as a record member. A second test looks at
 * the cause kept inside a member's error.
 */
#include "zemi/internal/tsgen/types.h"

#include <gtest/gtest.h>

namespace zemi::tsgen {
namespace {

// Descriptions made by hand, as the templates never make the kinds that
// have no JSON form.
const Type kString{Kind::String, "std::string"};
const Type kInt{Kind::Int, "int64_t"};
const Type kFunc{Kind::Func, "std::function<void()>"};
const Type kComplex{Kind::Complex, "std::complex<double>"};
const Type kAddress{Kind::Address, "uintptr_t"};
const Type kBoolKey{Kind::Bool, "bool"};
// The last true is textForm. It alone lets this record key a map, as validKey accepts no record by
// its kind.
const Type kTextKey{Kind::Record, "Tag", true, nullptr, nullptr, 0, true};

const Type kFuncList{Kind::List, "std::vector<std::function<void()>>", false, &kFunc};
const Type kIntMap{Kind::Map, "std::map<int64_t, std::string>", false, &kString, &kInt};
const Type kAddressMap{Kind::Map, "std::map<uintptr_t, std::string>", false, &kString, &kAddress};
const Type kBoolMap{Kind::Map, "std::map<bool, std::string>", false, &kString, &kBoolKey};
const Type kTextMap{Kind::Map, "std::map<Tag, std::string>", false, &kString, &kTextKey};
const Type kFuncMap{Kind::Map, "std::map<std::string, std::function<void()>>", false, &kFunc, &kString};

// A record reaches its fields through a function, so the vector is built at the first call and not
// during static initialization. The sound member comes first, which shows that the walk goes on
// past it to the callback.
const std::vector<Field>& holderFields() {
  static const std::vector<Field> f{{"name", "Name", &kString, false, false, ""}, {"callback", "Callback", &kFunc, false, false, ""}};
  return f;
}
const Type kHolder{Kind::Record, "Holder", true, nullptr, nullptr, 0, false, &holderFields};

// A record that holds itself through a list is checked once.
extern const Type kTree;
// Only the address of kTree is taken here, which is valid before kTree is defined below. That
// closes the circle: Tree, its kids list, Tree again.
const Type kTreeList{Kind::List, "std::vector<Tree>", false, &kTree};
const std::vector<Field>& treeFields() {
  static const std::vector<Field> f{{"kids", "kids", &kTreeList, false, false, ""}};
  return f;
}
const Type kTree{Kind::Record, "Tree", true, nullptr, nullptr, 0, false, &treeFields};

TEST(Validate, TypesAndTheirTexts) {
  struct {
    const Type* type;
    std::string error;  // empty: valid
  } rows[] = {
      {&kString, ""},
      {&kIntMap, ""},
      {&kTextMap, ""},
      {&kTree, ""},
      {&kAddress, ""},
      {&kFunc, "type std::function<void()> cannot be encoded as JSON"},
      {&kComplex, "type std::complex<double> cannot be encoded as JSON"},
      {&kFuncList, "type std::function<void()> cannot be encoded as JSON"},
      {&kFuncMap, "type std::function<void()> cannot be encoded as JSON"},
      {&kAddressMap, "map key type uintptr_t cannot be encoded as JSON"},
      {&kBoolMap, "map key type bool cannot be encoded as JSON"},
      {&kHolder, "field Callback: type std::function<void()> cannot be encoded as JSON"},
  };
  for (const auto& row : rows) {
    // A new set for each row. With a shared one, kFunc would already be in it after its own row,
    // and kFuncList would then pass.
    std::set<const Type*> visited;
    base::Status st = validate(*row.type, visited);
    EXPECT_EQ(st.ok() ? "" : st.error().Text(), row.error) << row.type->name;
  }
}

TEST(Validate, MemberFailureKeepsItsCause) {
  std::set<const Type*> visited;
  base::Status st = validate(kHolder, visited);
  ASSERT_FALSE(st.ok());
  // The cause is the member's own error, without the "field Callback: " that validate puts in
  // front.
  ASSERT_NE(st.error().Cause(), nullptr);
  EXPECT_EQ(st.error().Cause()->Text(), "type std::function<void()> cannot be encoded as JSON");
}

}  // namespace
}  // namespace zemi::tsgen
