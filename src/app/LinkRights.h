#pragma once

#include <QString>
#include <sys/types.h>

// Who a link opened by the program may run as: never with more rights than the user who started
// it. Started as root through sudo or pkexec, that user is the one who asked; set-user-ID root,
// it is the real user.
enum class TLinkWay : uint8_t { lw_Direct, lw_AsUser, lw_Refused };
using enum TLinkWay;

struct TLinkPlan {
  TLinkWay Way = lw_Direct;
  uid_t Uid = 0;  // lw_AsUser: the user and group to run as
  gid_t Gid = 0;
  QString Reason;  // lw_Refused: why
};

// realUid, effectiveUid: the process's; sudoUid, sudoGid, pkexecUid: those variables' values
// (null when unset).
TLinkPlan PlanLinkOpening(uid_t realUid, uid_t effectiveUid, const char* sudoUid, const char* sudoGid,
                          const char* pkexecUid);

// Opens address with the desktop's default program, with the rights PlanLinkOpening gives for
// this process. False, with the reason in error, when it was not opened.
bool OpenLinkWithUserRights(const QString& address, QString& error);

// The program that opens a link as another user (tests put their own here).
extern QString LinkOpenerProgram;

// Runs program with the single argument address as user uid and group gid, in a session of its
// own, and does not wait for it. False, with the reason in error, when the rights could not be
// changed or the program could not be started.
bool RunAsUser(const QString& program, const QString& address, uid_t uid, gid_t gid, QString& error);
