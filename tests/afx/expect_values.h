// A check shared by the persistence tests of the test control.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/afx/test_control.h"

namespace afxtest {

// Checks a control's values after a load: its three properties and its size.
inline void ExpectValues(TestControl* c, std::int16_t nombre, const std::string& texte, BOOL drapeau, int cx,
                         int cy) {
  EXPECT_EQ(c->nombre, nombre);
  EXPECT_EQ(c->texte.str(), texte);
  EXPECT_EQ(c->drapeau, drapeau);
  int x = 0, y = 0;
  c->GetControlSize(&x, &y);
  EXPECT_EQ(x, cx);
  EXPECT_EQ(y, cy);
}

}  // namespace afxtest
