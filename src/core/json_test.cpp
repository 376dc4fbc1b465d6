#include "core/json.h"

#include <gtest/gtest.h>

#include <chrono>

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
      {"brackets inside a string", "[\"" + std::string(200, '[') + "\"]", true},
      {"brackets after an escaped quote", "[\"\\\"" + std::string(200, '{') + "\"]", true},
      {"brackets after an escaped backslash", "[\"\\\\\"," + nested(kMaxJsonDepth) + "]", false},
      {"too deep after a string", "[\"]\"," + nested(kMaxJsonDepth) + "]", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_json(c.text).has_value(), c.valid);
  }
}

// What the site sends can be a list of tens of thousands of objects (a long queue): parsing it
// takes a time in proportion to its length, not to its square.
TEST(Json, ParsesALongListOfObjectsPromptly) {
  std::string text = "[";
  for (int i = 0; i < 20000; ++i) {
    text += (i ? ",{" : "{") + std::string(R"("nome":"jogador-)") + std::to_string(i) +
            R"(","posicao":)" + std::to_string(i + 1) + "}";
  }
  text += "]";
  const auto start = std::chrono::steady_clock::now();
  const auto value = parse_json(text);
  // Half a second unoptimised on a loaded machine; the square took fifteen.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  ASSERT_TRUE(value);
  ASSERT_EQ(value->size(), 20000u);
  EXPECT_EQ(value->back().dump(), R"({"nome":"jogador-19999","posicao":20000})");
}

TEST(Json, ParseKeepsMemberOrderAndDumpReplacesBadUtf8) {
  const auto value = parse_json(R"({"z":1,"a":2})");
  ASSERT_TRUE(value);
  EXPECT_EQ(dump_json(*value), R"({"z":1,"a":2})");
  EXPECT_EQ(dump_json(json("a\xFFz")), "\"a\xEF\xBF\xBDz\"");
}

}  // namespace
}  // namespace morvala
