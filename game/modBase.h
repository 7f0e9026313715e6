// The game's module: its state for the whole run and the operations the windows share.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/quorvel_client.h"

namespace modBase {

// ---- Game state (main window, start-up, side menu) ----
extern std::string AppFolder;          // the program folder, a native path ending in "/"
extern std::string ScoreFolder;        // "c:\devorore\zqkv32b\" once prepared, else ""
extern std::string BestTimesFileName;  // "zqbestTime.dat"
extern std::string PlayerName;
extern std::string SavedGameName;
extern double TotalSeconds;
extern double LevelSeconds;
extern bool AnyLevelSolved;
extern int CurrentGame;  // 0 idle, 10 starting, 1-3 running
extern int CurrentLevel; // 0-based, 999 once the game is done
extern int LevelCount;

// ---- Level sets ----
extern std::vector<std::uint8_t> Game1LevelData;  // records of 40 bytes
extern std::vector<std::uint8_t> Game2LevelData;  // records of 72 bytes
extern std::vector<std::uint8_t> Game3LevelData;  // records of 81 bytes
void LoadLevelSets();
// Length / record length, rounded to the nearest whole number, halves to even.
int LevelCountOf(const std::vector<std::uint8_t>& data, int recordLength);

// ---- Best times: entries 1 to 3 of each game (index 0 unused) ----
extern int BestLevel1[4], BestLevel2[4], BestLevel3[4];
extern double BestSeconds1[4], BestSeconds2[4], BestSeconds3[4];
extern std::string BestName1[4], BestName2[4], BestName3[4];
void InitScoreFolder();
void ResetBestTimes();
void ReadBestTimes();   // throws std::runtime_error when the file is missing, damaged or ends early
void WriteBestTimes();  // throws std::runtime_error when the file cannot be written
void UpdateBestTimes1();
void UpdateBestTimes2();
void UpdateBestTimes3();

// ---- Saved games ----
void OfferSaveGame();
bool CreateSaveFile(const std::string& name);
void LoadSavedGame(int game);
// Removes the temporaries that rewrites of a save or of the best-times file cut short (the
// program killed) left in the score folder;
// only while no save runs.
void RemoveGameTemporaries();

// ---- Message window ----
std::string ShowMessDialog(const std::string& text, const std::string& answer0,
                           const std::string& answer1, const std::string& answer2,
                           bool withTextBox, const std::string& defaultText);
// The message window with the single answer "Fermer".
void Notice(const std::string& text);

// ---- Sounds, help, catalogue ----
inline constexpr const char* SoundSuccess = "quillomo001.wav";
inline constexpr const char* SoundLevelStart = "quillomo002.wav";
inline constexpr const char* SoundUndo = "quillomo007.wav";
inline constexpr const char* SoundDialogOpen = "quillomo008.wav";
inline constexpr const char* SoundDialogClick = "quillomo009.wav";
inline constexpr const char* SoundBoardClick = "quillomo010.wav";
// The utility control on the main window: created by frmFond's constructor, released by its
// destructor; null when the control is not registered or cannot be created.
extern std::unique_ptr<quillo::QuorvelClient> Quorvel;
void PlayGameSound(const std::string& name);
void OpenHelpPage();

// Lets pending events run once.
void DoEvents();

// Puts every variable above back to its value at program start (tests).
void ResetState();

}  // namespace modBase
