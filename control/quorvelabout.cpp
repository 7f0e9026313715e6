/*
 * Runs the about dialog modally with no parent window. The message map sends a click on control
 * 208 to OnVisitSite, which opens the library's web site, and DoDataExchange binds that same
 * control id to m_visitSite.
 */
#include "control/quorvelabout.h"

#include "control/quorvel.h"
#include "control/services/url.h"
#include "platform/shell/shell.h"

using namespace platform::afx;

const AFX_MSGMAP CQuorvelAboutDlg::messageMap{
    &CDialog::messageMap, {ON_BN_CLICKED(208, &CQuorvelAboutDlg::OnVisitSite)}};

CQuorvelAboutDlg::CQuorvelAboutDlg(UINT templateId, HWND parent)
    : CDialog(templateId, parent, &QuorvelModuleState()) {}

const AFX_MSGMAP* CQuorvelAboutDlg::GetMessageMap() const { return &messageMap; }

void CQuorvelAboutDlg::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Control(pDX, 208, m_visitSite);
}

void CQuorvelAboutDlg::OnVisitSite() { OpenUrl(kQuorvelSiteUrl, platform::shell::SW_SHOW); }

void QuorvelAboutBox() {
  CQuorvelAboutDlg dlg(CQuorvelAboutDlg::IDD, nullptr);
  dlg.DoModal();
}
