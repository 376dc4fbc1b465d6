#include "core/json.h"

#include <gtest/gtest.h>

namespace morvala {
namespace {

std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(Json, ParseRefusesInvalidAndTooDeepDocuments) {
  struct Case {
    const char* name;
    std::string text;
    bool valid;
  } const cases[] = {
      {"object", R"({"a":[1,{"b":null}]})", true},
      {"trailing white space", "{} \n", true},
      {"trailing garbage", "{} x", false},
      {"empty", "", false},
      {"not JSON", "<html>", false},
      {"nested to the limit", nested(kMaxJsonDepth), true},
      {"one level too deep", nested(kMaxJsonDepth + 1), false},
      {"100,000 levels", nested(100000), false},
      {"deep objects", std::string(200, '{').insert(0, ""), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_json(c.text).has_value(), c.valid);
  }
}

TEST(Json, ParseKeepsMemberOrderAndDumpReplacesBadUtf8) {
  const auto value = parse_json(R"({"z":1,"a":2})");
  ASSERT_TRUE(value);
  EXPECT_EQ(dump_json(*value), R"({"z":1,"a":2})");
  EXPECT_EQ(dump_json(json("a\xFFz")), "\"a\xEF\xBF\xBDz\"");
}

}  // namespace
}  // namespace morvala
