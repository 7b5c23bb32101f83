/*
 * Drives the item list that a full pass walks while list-only passes may parse a changed list at
 * the same time. The cases call FullPassStarted, Append, ListHandled and FullPassDone in different
 * orders, then read items() and walked() to see whether an append was taken and when the list is
 * emptied. Items builds the input from display names and Names reads them back, so content and
 * order are compared as plain strings.
 */
#include "app/update_items.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<qg::TUpdateItem> Items(std::initializer_list<const char*> names) {
  std::vector<qg::TUpdateItem> items;
  for (const char* name : names) {
    qg::TUpdateItem item;
    item.DisplayName = name;
    items.push_back(item);
  }
  return items;
}

std::vector<std::string> Names(const qg::UpdateItemList& list) {
  std::vector<std::string> names;
  for (const auto& item : list.items()) names.push_back(item.DisplayName);
  return names;
}

TEST(UpdateItemList, FullPassListStepFillsThenWalkIsUntouched) {
  qg::UpdateItemList list;
  list.FullPassStarted();
  EXPECT_TRUE(list.Append(Items({"a", "b"})));
  list.ListHandled();  // the full pass's own WM_LIST_READY
  EXPECT_TRUE(list.walked());
  // The buffer's address is kept because equal names alone would not reveal a reallocation.
  const auto* walked = list.items().data();

  // A list-only pass re-parses a changed list while the full pass walks.
  EXPECT_FALSE(list.Append(Items({"c"})));
  list.ListHandled();
  EXPECT_EQ(Names(list), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(list.items().data(), walked);  // never reallocated under the walker

  list.FullPassDone();
  EXPECT_TRUE(list.items().empty());
  EXPECT_FALSE(list.walked());
}

TEST(UpdateItemList, ParsesAfterTheFullPassAppendAndStay) {
  qg::UpdateItemList list;
  list.FullPassStarted();
  list.Append(Items({"a"}));
  list.ListHandled();
  // Ending the pass empties the list, so "a" is missing from the names expected below.
  list.FullPassDone();

  EXPECT_TRUE(list.Append(Items({"x", "y"})));
  list.ListHandled();
  EXPECT_TRUE(list.Append(Items({"z"})));
  EXPECT_EQ(Names(list), (std::vector<std::string>{"x", "y", "z"}));
}

TEST(UpdateItemList, AppendsInDocumentOrderBeforeAnyPass) {
  qg::UpdateItemList list;
  EXPECT_TRUE(list.Append(Items({"1", "2"})));
  list.ListHandled();  // no full pass: nothing walks
  EXPECT_FALSE(list.walked());
  EXPECT_TRUE(list.Append(Items({"3"})));
  EXPECT_EQ(Names(list), (std::vector<std::string>{"1", "2", "3"}));
}

}  // namespace
