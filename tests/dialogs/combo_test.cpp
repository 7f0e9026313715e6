// The combo box's list: sorting, searching, selection and the edit field.
#include <gtest/gtest.h>

#include "../platform_core/test_prefix.h"
#include "platform/forms/dialog_controls.h"
#include "templates.h"

using namespace platform::forms;

namespace {

class ComboTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Application::Init(Application::Mode::Headless); }
  ComboTest() : form("F", 300, 300) {
    combo = &form.add<ComboBox>("combo");
    combo->setBounds(10, 10, 150, 120);
    combo->createField();
    combo->createList();
  }
  std::vector<std::string> entries() const {
    std::vector<std::string> out;
    for (int i = 0; i < combo->count(); ++i) out.push_back(combo->itemText(i));
    return out;
  }
  TempPrefix prefix;
  Form form;
  ComboBox* combo;
};

}  // namespace

TEST_F(ComboTest, ActionNamesSortIntoCodeOrderWhateverTheOrderAdded) {
  for (int i = 12; i >= 0; --i) combo->addString(fixtures::kActionNames[i]);
  ASSERT_EQ(combo->count(), 13);
  for (int i = 0; i < 13; ++i) EXPECT_EQ(combo->itemText(i), fixtures::kActionNames[i]) << i;
  // Added in code order, each lands at its code.
  combo->resetContent();
  for (int i = 0; i < 13; ++i) EXPECT_EQ(combo->addString(fixtures::kActionNames[i]), i);
}

TEST_F(ComboTest, SortIgnoresCaseAndAccentsUntilAllElseIsEqual) {
  for (const char* s : {"zèbre", "Été", "ete", "abc", "Abc", "été", "2x", "-x", "b"}) combo->addString(s);
  EXPECT_EQ(entries(), (std::vector<std::string>{"-x", "2x", "abc", "Abc", "b", "ete", "été", "Été", "zèbre"}));
  // An unsorted box keeps the order of adding; insertString places where told.
  ComboBox& plain = form.add<ComboBox>("plain", nullptr, -1, CBS_DROPDOWN);
  EXPECT_EQ(plain.addString("b"), 0);
  EXPECT_EQ(plain.addString("a"), 1);
  EXPECT_EQ(plain.insertString(0, "c"), 0);
  EXPECT_EQ(plain.insertString(5, "x"), CB_ERR);
  EXPECT_EQ(plain.itemText(0) + plain.itemText(1) + plain.itemText(2), "cba");
}

TEST_F(ComboTest, FindStringExactIgnoresCaseAndWrapsFromTheStartGiven) {
  for (const char* s : {"Alpha", "beta", "BETA", "gamma"}) combo->addString(s);
  // Sorted: Alpha, beta, BETA, gamma.
  EXPECT_EQ(combo->findStringExact(-1, "Beta"), 1);
  EXPECT_EQ(combo->findStringExact(1, "beta"), 2);   // after 1
  EXPECT_EQ(combo->findStringExact(2, "beta"), 1);   // wraps round
  EXPECT_EQ(combo->findStringExact(-1, "bet"), CB_ERR);
  EXPECT_EQ(combo->findStringExact(99, "gamma"), 3);  // out of range: from the start
  EXPECT_EQ(combo->findString(-1, "GA"), 3);
  EXPECT_EQ(combo->findString(-1, "x"), CB_ERR);
}

TEST_F(ComboTest, SelectionFollowsInsertionsAndDeletionsAndSetsTheField) {
  for (const char* s : {"b", "d"}) combo->addString(s);
  EXPECT_EQ(combo->curSel(), -1);
  EXPECT_EQ(combo->setCurSel(1), 1);
  EXPECT_EQ(combo->windowText(), "d");
  combo->addString("a");  // before the selection
  EXPECT_EQ(combo->curSel(), 2);
  EXPECT_EQ(combo->itemText(combo->curSel()), "d");
  EXPECT_EQ(combo->deleteString(0), 2);
  EXPECT_EQ(combo->curSel(), 1);
  EXPECT_EQ(combo->deleteString(1), 1);  // the selected entry: no selection, the field stays
  EXPECT_EQ(combo->curSel(), -1);
  EXPECT_EQ(combo->windowText(), "d");
  EXPECT_EQ(combo->deleteString(7), CB_ERR);
  EXPECT_EQ(combo->setCurSel(0), 0);
  EXPECT_EQ(combo->setCurSel(5), CB_ERR);  // out of range clears selection and field
  EXPECT_EQ(combo->curSel(), -1);
  EXPECT_EQ(combo->windowText(), "");
  EXPECT_EQ(combo->itemText(-1), "");
  combo->setWindowText("B");  // a field text naming an entry selects it
  EXPECT_EQ(combo->curSel(), 0);
}

TEST_F(ComboTest, DroppedListScrollsWithItsBarAndPicksWithTheMouse) {
  for (const char* s : fixtures::kActionNames) combo->addString(s);
  form.add<ImageBox>("made later").setBounds(0, 40, 300, 260);  // the dropped list goes over it
  form.show();
  Application::InjectClick(form, combo->left() + combo->width() - 5, combo->top() + 5);  // drop button
  ASSERT_TRUE(combo->droppedDown());
  EXPECT_EQ(form.focus(), combo->edit());
  int rows = combo->visibleRows();
  EXPECT_EQ(rows, (120 - 21 - 2) / 13);
  Rect list = combo->listRect();
  EXPECT_EQ(list.y, combo->top() + combo->height());  // below the field
  // The scroll bar's down arrow scrolls one row; the track below the thumb a page.
  ComboList* l = combo->list();
  ASSERT_TRUE(l->hasScrollBar());
  Rect bar = l->scrollBarRect();
  Application::InjectClick(form, bar.x + 5, bar.y + bar.h - 3);
  EXPECT_EQ(combo->topIndex(), 1);
  Rect thumb = l->thumbRect();
  Application::InjectClick(form, bar.x + 5, thumb.y + thumb.h + 2);
  EXPECT_EQ(combo->topIndex(), std::min(1 + rows, 13 - rows));
  Application::InjectWheel(form, list.x + 10, list.y + 10, 1);  // the wheel: three rows a notch
  EXPECT_EQ(combo->topIndex(), std::min(1 + rows, 13 - rows) - 3);
  Application::InjectWheel(form, 290, 5, -10);  // anywhere while dropped; stops at the end
  EXPECT_EQ(combo->topIndex(), 13 - rows);
  // A click on a row picks it and closes the list.
  int row = 2;
  Application::InjectClick(form, list.x + 10, list.y + 1 + row * combo->itemHeight() + 3);
  EXPECT_FALSE(combo->droppedDown());
  EXPECT_EQ(combo->curSel(), combo->topIndex() + row);
  EXPECT_EQ(combo->windowText(), fixtures::kActionNames[combo->curSel()]);
  // A press outside the dropped list only closes it.
  Application::InjectKeyDown(form, 115);  // F4
  ASSERT_TRUE(combo->droppedDown());
  int before = combo->curSel();
  Application::InjectClick(form, 290, 5);
  EXPECT_FALSE(combo->droppedDown());
  EXPECT_EQ(combo->curSel(), before);
}

TEST_F(ComboTest, ListDropsAboveWhenThereIsNoRoomBelow) {
  combo->setBounds(10, 220, 150, 120);
  for (const char* s : fixtures::kActionNames) combo->addString(s);
  form.show();
  combo->showDropDown(true);
  Rect list = combo->listRect();
  EXPECT_EQ(list.y + list.h, combo->top());
  EXPECT_GE(list.y, 0);
}

// Entries longer than the box: the dropped list widens to the longest (kept on the form), and
// the field shows a chosen entry from its start, as when the program sets it.
TEST_F(ComboTest, LongEntriesWidenTheListAndShowTheirStartInTheField) {
  const char* roots[] = {"0= HKEY_CLASSES_ROOT", "1= HKEY_CURRENT_USER", "2= HKEY_LOCAL_MACHINE",
                         "3= HKEY_USERS"};
  const platform::gdi::FontSpec font{"MS Sans Serif", 11, false, false};
  combo->setFont(font);
  combo->setBounds(10, 10, 110, 120);
  for (const char* s : roots) combo->addString(s);
  EditBox& other = form.add<EditBox>("other");
  other.setBounds(10, 200, 100, 21);
  form.show();
  const int longest = platform::gdi::TextWidth(roots[2], font);
  ASSERT_GT(longest, combo->width());
  combo->showDropDown(true);
  Rect list = combo->listRect();
  EXPECT_GE(list.w, longest + 4);
  EXPECT_EQ(list.x, combo->left());
  combo->showDropDown(false);
  combo->move(300 - 110, 10);  // at the form's right edge the list moves left to stay on it
  list = combo->listRect();
  EXPECT_EQ(list.x + list.w, 300);

  Rect field = combo->edit()->bounds();
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(roots[i]);
    combo->setCurSel(i);
    form.setFocus(&other);
    Image byProgram = form.composed().crop(field);
    combo->setCurSel(-1);
    form.setFocus(combo->edit());
    for (int k = 0; k <= i; ++k) Application::InjectKeyDown(form, 40);  // chosen with the keys
    ASSERT_EQ(combo->curSel(), i);
    form.setFocus(&other);
    EXPECT_TRUE(form.composed().crop(field) == byProgram);
  }
}

TEST_F(ComboTest, DropDownListTakesNoTextButLettersPickEntries) {
  ComboBox& list = form.add<ComboBox>("list", nullptr, -1, CBS_DROPDOWNLIST | CBS_SORT);
  list.setBounds(10, 150, 150, 100);
  list.createField();
  list.createList();
  for (const char* s : {"Rouge", "Vert", "Bleu", "Violet"}) list.addString(s);
  form.show();
  form.setFocus(list.edit());
  Application::InjectText(form, "v");
  EXPECT_EQ(list.windowText(), "Vert");
  Application::InjectText(form, "v");  // the next one with that letter
  EXPECT_EQ(list.windowText(), "Violet");
  Application::InjectText(form, "z");
  Application::InjectKeyDown(form, 8);  // no editing
  EXPECT_EQ(list.windowText(), "Violet");
  EXPECT_EQ(list.curSel(), 3);
  // A press on the field drops the list.
  Application::InjectClick(form, list.edit()->left() + 5, list.edit()->top() + 5);
  EXPECT_TRUE(list.droppedDown());
}

TEST_F(ComboTest, HeldScrollArrowRepeatsUntilReleased) {
  for (const char* s : fixtures::kActionNames) combo->addString(s);
  form.show();
  combo->showDropDown(true);
  double now = 1000;
  Application::SetClock([&] { return now; });
  Rect bar = combo->list()->scrollBarRect();
  Application::InjectMouseDown(form, bar.x + 5, bar.y + bar.h - 3);
  EXPECT_EQ(combo->topIndex(), 1);
  now += 0.3;
  Application::DoEvents();
  EXPECT_EQ(combo->topIndex(), 1);  // not yet
  now += 0.2;
  Application::DoEvents();
  EXPECT_EQ(combo->topIndex(), 2);
  for (int i = 0; i < 20; ++i) {
    now += 0.06;
    Application::DoEvents();
  }
  EXPECT_EQ(combo->topIndex(), combo->count() - combo->visibleRows());  // stops at the end
  Application::InjectMouseUp(form, bar.x + 5, bar.y + bar.h - 3);
  Application::InjectMouseDown(form, bar.x + 5, bar.y + 3);  // up arrow
  Application::InjectMouseUp(form, bar.x + 5, bar.y + 3);
  int top = combo->topIndex();
  now += 1;
  Application::DoEvents();
  EXPECT_EQ(combo->topIndex(), top);
  Application::SetClock(nullptr);
}
