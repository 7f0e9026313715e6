// The control's methods (GetPosJoystick ... OuvreAideHTMLEx, AboutBox). None is bound yet:
// each answers DISP_E_MEMBERNOTFOUND until its binding is added here.
#include "control/quorvelctl.h"

void CQuorvelCtrl::AddMethodBindings(std::vector<platform::afx::DispatchBinding>&) {}
