#include <string>

#include "apps/lumo/lumo.pb.h"
#include "dataservice/proto/suggest.pb.h"
#include "google/protobuf/descriptor.h"
#include "gtest/gtest.h"
#include "testing/schema_test_util.h"

namespace zelto {
namespace ds {
namespace {

using quarn::testing::FromHex;
using quarn::testing::ToHex;

TEST(QuerySuggestions, FileMatchesItsDeclaration) {
  const auto* file =
      quarn::testing::FindSchemaFile("dataservice/proto/suggest.proto");
  ASSERT_NE(file, nullptr);
  quarn::testing::ExpectFileHeader(file, "zelto.ds", "proto2",
                                   {"apps/lumo/lumo.proto"});
  quarn::testing::ExpectTopLevelTypes(
      file,
      {"QuerySuggestions", "NLPResponse", "SpellResponse", "SpellResult",
       "SpellFragment"},
      {});
  EXPECT_EQ(file->options().GetExtension(lumo::js_namespace), "zelto.ds");
  quarn::testing::ExpectFields(
      SpellFragment::descriptor(),
      {{1, "original", "required", "string"},
       {2, "status", "required", "zelto.ds.SpellFragment.Status"},
       {3, "correction", "optional", "string"}});
  quarn::testing::ExpectEnumValues(
      SpellFragment_Status_descriptor(),
      {{"CORRECT", 1}, {"INCORRECT", 2}, {"SUSPICIOUS", 3}});
  for (int n = -2; n <= 5; ++n) {
    EXPECT_EQ(SpellFragment_Status_IsValid(n), n >= 1 && n <= 3) << n;
  }
}

// A query with two readings; the order of results, fragments and suggested
// queries is part of the answer.
TEST(QuerySuggestions, EncodesInOrder) {
  QuerySuggestions suggestions;
  auto* result = suggestions.mutable_spell_response()->add_result();
  auto* fragment = result->add_fragment();
  fragment->set_original("teh");
  fragment->set_status(SpellFragment::INCORRECT);
  fragment->set_correction("the");
  fragment = result->add_fragment();
  fragment->set_original("cat");
  fragment->set_status(SpellFragment::CORRECT);
  suggestions.mutable_spell_response()->add_result();
  suggestions.mutable_nlp_response()->add_suggested_query("b");
  suggestions.mutable_nlp_response()->add_suggested_query("");
  const std::string kHex =
      "0a1b"                             // spell_response
      "0a17"                             // result 1
      "0a0c 0a03746568 1002 1a03746865"  // "teh" INCORRECT "the"
      "0a07 0a03636174 1001"             // "cat" CORRECT
      "0a00"                             // result 2, empty
      "1205 0a0162 0a00";                // nlp_response "b", ""
  EXPECT_EQ(ToHex(suggestions.SerializeAsString()), ToHex(FromHex(kHex)));

  QuerySuggestions parsed;
  ASSERT_TRUE(parsed.ParseFromString(FromHex(kHex)));
  ASSERT_EQ(parsed.spell_response().result_size(), 2);
  ASSERT_EQ(parsed.spell_response().result(0).fragment_size(), 2);
  EXPECT_EQ(parsed.spell_response().result(0).fragment(1).original(), "cat");
  EXPECT_EQ(parsed.spell_response().result(1).fragment_size(), 0);
  ASSERT_EQ(parsed.nlp_response().suggested_query_size(), 2);
  EXPECT_EQ(parsed.nlp_response().suggested_query(0), "b");
  EXPECT_EQ(parsed.nlp_response().suggested_query(1), "");
}

// A fragment needs its original text and status, and so does everything that
// holds it.
TEST(QuerySuggestions, FragmentNeedsOriginalAndStatus) {
  SpellFragment fragment;
  EXPECT_EQ(fragment.status(), SpellFragment::CORRECT);
  EXPECT_FALSE(fragment.IsInitialized());
  fragment.set_original("x");
  EXPECT_FALSE(fragment.IsInitialized());
  fragment.set_status(SpellFragment::SUSPICIOUS);
  EXPECT_TRUE(fragment.IsInitialized());
  fragment.Clear();
  EXPECT_FALSE(fragment.has_status());
  EXPECT_EQ(fragment.status(), SpellFragment::CORRECT);

  QuerySuggestions suggestions;
  suggestions.mutable_nlp_response()->add_suggested_query("q");
  EXPECT_TRUE(suggestions.IsInitialized());
  suggestions.mutable_spell_response()
      ->add_result()
      ->add_fragment()
      ->set_original("x");
  EXPECT_FALSE(suggestions.IsInitialized());
  EXPECT_FALSE(suggestions.spell_response().IsInitialized());
  EXPECT_FALSE(suggestions.spell_response().result(0).IsInitialized());

  // The same, from bytes: a fragment without its status.
  const std::string kMissingStatus = FromHex("0a07 0a05 0a03 0a0178");
  quarn::testing::ProtobufLogCapture log;  // the failed parse logs why
  QuerySuggestions parsed;
  EXPECT_FALSE(parsed.ParseFromString(kMissingStatus));
  EXPECT_TRUE(parsed.ParsePartialFromString(kMissingStatus));
}

// A status outside 1 to 3 does not set the field, so a fragment whose only
// status is such a number stays uninitialized; the number is written back.
TEST(QuerySuggestions, UndeclaredStatusIsKeptAsUnknown) {
  const SpellFragment& fragment = SpellFragment::default_instance();
  const quarn::testing::UndeclaredEnumCase kCases[] = {
      {&fragment, "0a0178 1000", "status", 1, "0a0178 1000"},
      {&fragment, "0a0178 1004", "status", 1, "0a0178 1004"},
      {&fragment, "0a0178 10ffffffffffffffffff01", "status", 1,
       "0a0178 10ffffffffffffffffff01"},
  };
  for (const auto& c : kCases) {
    quarn::testing::ExpectUndeclaredEnumNumberKept(c);
  }

  // An earlier valid status stays.
  SpellFragment parsed;
  ASSERT_TRUE(parsed.ParseFromString(FromHex("0a0178 1003 1004")));
  EXPECT_EQ(parsed.status(), SpellFragment::SUSPICIOUS);
  EXPECT_EQ(ToHex(parsed.SerializeAsString()), "0a017810031004");
}

}  // namespace
}  // namespace ds
}  // namespace zelto
