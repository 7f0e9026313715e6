/*
 * Shows the nine best-time entries, three games of three entries each, as pairs of labels over a
 * backdrop picture. The labels read modBase's tables once, when the window is built: each row gets
 * a name label and a score label whose caption is built from Level3 and FormatBestTime. The
 * picture at the bottom plays the dialog click and hides the window, and a close request also only
 * hides it.
 */
#include "game/frmBest.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "game/art_assets.h"
#include "game/frmMess.h"
#include "game/modBase.h"

using platform::forms::ImageBox;
using platform::forms::Label;
using platform::gdi::FontFromPoints;
using platform::gdi::Rgb;
using platform::gdi::TextAlign;

namespace {

// Label tops in pixels (the rows' twips divided by 15).
constexpr int kNameTop[9] = {24, 78, 127, 184, 238, 287, 344, 398, 447};
// Row i's score label sits about 20 pixels below its name label; both arrays are indexed by the
// same row 0 to 8.
constexpr int kScoreTop[9] = {44, 97, 147, 204, 257, 307, 364, 417, 467};

// The level as 3 digits padded with "0", the last 3 of a longer number.
std::string Level3(int level) {
  char buf[32];
  // llabs drops any sign and "%03" pads to at least three digits, so the substring below always
  // has three characters to take: 7 gives "007", 1234 gives "1234" and then "234".
  std::snprintf(buf, sizeof buf, "%03lld", std::llabs(static_cast<long long>(level)));
  std::string s = buf;
  return s.substr(s.size() - 3);
}

// The three tables, game 1 first; entries 1 to 3 of each.
const int* const kLevels[3] = {modBase::BestLevel1, modBase::BestLevel2, modBase::BestLevel3};
const double* const kSeconds[3] = {modBase::BestSeconds1, modBase::BestSeconds2,
                                   modBase::BestSeconds3};
const std::string* const kNames[3] = {modBase::BestName1, modBase::BestName2, modBase::BestName3};

}  // namespace

std::string frmBest::FormatBestTime(double seconds) {
  double s = std::isfinite(seconds) ? seconds + 0.0 : 0;  // + 0.0: no "-0h" for -0
  // Worked through: 3725.6 seconds gives h = 1, r = 125.6, m = 2 and sec = round(5.6) = 6, so the
  // caption part is " en 1h 02min 06s ". A time that is not finite shows as zero.
  double h = std::floor(s / 3600);
  double r = s - 3600 * h;
  double m = std::floor(r / 60);
  double sec = std::round(r - 60 * m);
  char buf[400];
  // The leading and trailing blanks belong to the caption, which follows "niveau 007" directly.
  std::snprintf(buf, sizeof buf, " en %.0fh %02.0fmin %02.0fs ", h, m, sec);
  return buf;
}

// The window is 400 by 540, and the fallback picture has the same size, so a missing picture still
// fills the window.
frmBest::frmBest() : Form("Scores", 400, 540) {
  setPicture(quillo::ArtImage("best.png", 400, 540));
  const auto nameFont = FontFromPoints(11.25, true);
  const auto scoreFont = FontFromPoints(9.75, false);

  // Form_Load: row i shows entry i mod 3 + 1 of game i div 3 + 1.
  for (int i = 0; i < 9; ++i) {
    // g is the 0-based table index and k the 1-based entry: row 4 gives g = 1 and k = 2, which is
    // game 2, entry 2.
    const int g = i / 3, k = i % 3 + 1;
    labNom[i] = &add<Label>("labNom(" + std::to_string(i) + ")");
    labNom[i]->setBounds(26, kNameTop[i], 348, 20);
    labNom[i]->setFont(nameFont);
    labNom[i]->setForeColor(Rgb(58, 36, 24));
    labNom[i]->setAlignment(TextAlign::Center);
    labNom[i]->setCaption(kNames[g][k]);

    labScore[i] = &add<Label>("labScore(" + std::to_string(i) + ")");
    labScore[i]->setBounds(100, kScoreTop[i], 200, 20);
    labScore[i]->setFont(scoreFont);
    labScore[i]->setForeColor(Rgb(92, 62, 36));
    labScore[i]->setAlignment(TextAlign::Center);
    // A caption reads, for example, "niveau 007 en 0h 02min 06s ".
    labScore[i]->setCaption("niveau " + Level3(kLevels[g][k]) + FormatBestTime(kSeconds[g][k]));
  }

  Image1 = &add<ImageBox>("Image1");
  Image1->setBounds(110, 505, 179, 30);
  quillo::UseMenuPointer(*Image1);
  Image1->onClick = [this] { Image1_Click(); };
  // Closing the window hides it and does not destroy it; the caller owns the object.
  onCloseRequest = [this] { hide(); };
  quillo::PlaceOverMainWindow(*this);
}

void frmBest::Image1_Click() {
  modBase::PlayGameSound(modBase::SoundDialogClick);
  hide();
}
