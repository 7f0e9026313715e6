// File existence, date checks and SetDateFile: a file's last-write time set to a local date.

#include <cstdint>
#include <ctime>

#include "control/quorvelctl.h"
#include "platform/afx/file.h"

using platform::afx::CFile;
using platform::afx::CFileStatus;
using platform::win::FALSE;
using platform::win::TRUE;

namespace {

// The calendar time of a local date and time, daylight saving decided by the C library;
// -1 outside what a 32-bit calendar time holds (before 1970, after 19 January 2038 03:14:07
// UTC), as the 32-bit C library answers.
std::time_t LocalTime32(int hour, int minute, int second, int day, int month, int year) {
  std::tm t{};
  t.tm_sec = second;
  t.tm_min = minute;
  t.tm_hour = hour;
  t.tm_mday = day;
  t.tm_mon = month - 1;
  t.tm_year = year - 1900;
  t.tm_isdst = -1;
  std::time_t value = std::mktime(&t);
  if (value < 0 || value > std::time_t(INT32_MAX)) return -1;
  return value;
}

}  // namespace

platform::win::BOOL FileOrFolderExists(const char* path) {
  CFileStatus status;
  return CFile::GetStatus(path ? path : "", status) ? TRUE : FALSE;
}

platform::win::BOOL IsValidDateTime(int hour, int minute, int second, int day, int month,
                                    int year) {
  return LocalTime32(hour, minute, second, day, month, year) != -1 ? TRUE : FALSE;
}

CQuorvelCtrl::BOOL CQuorvelCtrl::SetDateFile(const CString& NomFichier, std::int16_t DateAnnee,
                                             std::int16_t DateJour, std::int16_t DateMois,
                                             std::int16_t DateHeure, std::int16_t DateMinute,
                                             std::int16_t DateSeconde) {
  const char* name = NomFichier;  // as a C string, as ANSI text is
  if (!FileOrFolderExists(name)) return FALSE;
  if (DateAnnee <= 1900 || DateAnnee >= 2500 || DateMois < 1 || DateMois > 12 || DateJour < 1 ||
      DateJour > 31 || DateHeure < 0 || DateHeure > 23 || DateMinute < 0 || DateMinute > 59 ||
      DateSeconde < 0 || DateSeconde > 59)
    return FALSE;
  CFileStatus status;
  if (!CFile::GetStatus(name, status)) return FALSE;
  if (!IsValidDateTime(DateHeure, DateMinute, DateSeconde, DateJour, DateMois, DateAnnee))
    return FALSE;
  status.m_mtime = LocalTime32(DateHeure, DateMinute, DateSeconde, DateJour, DateMois, DateAnnee);
  // A failure here reaches the host as an automation error (CFileException).
  CFile::SetStatus(name, status, CFile::ZeroTime::Epoch);
  return TRUE;
}
