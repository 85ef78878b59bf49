// Race-control messages: votes, spectating and removals, returns to the pits, replay speed and the
// race-control texts, carried out alike on every computer as each executes game message 17.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/cmdline.h"
#include "core/services.h"
#include "core/textutil.h"
#include "core/uitext.h"
#include "race/race_control.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/replay_services.h"
#include "race/session.h"
#include "ui/message.h"
#include "vehicle/car.h"
#include "vehicle/sync_checks.h"

namespace kvz {

// The two speed hooks look up g_gameSession when called, so this table can be filled before a
// session exists.
ReplayKeyHooks g_replayKeyHooks{
    [] { if (g_gameSession) g_gameSession->SlowerReplay(); },
    [] { if (g_gameSession) g_gameSession->FasterReplay(); },
    OpenSaveSprPrompt,
    OpenSaveMprPrompt,
};

namespace {

constexpr int kSpectateMasterPacket = 18;

// The name field is bounded to 24 bytes because a full one need not end in a zero.
std::string NameOf(const DriverInfo& d) {
  return MakeNameText(std::string(d.name, strnlen(d.name, 24)).c_str());
}

// The format is translated before the name goes in, so a translation must keep exactly one %s.
void NameMessage(const DriverInfo& d, const char* format, bool info) {
  char line[160];
  std::snprintf(line, sizeof line, TranslateMessageText(format), NameOf(d).c_str());
  if (info)
    AddInfoMessage(line);
  else
    AddColourMessage(line, &MessageColours[kColInfo]);
}

// Who may send a sub-type: the host anything; a guest votes for itself and takes out or sends to the
// pits only its own entrants.
bool SenderMayAct(int sender, int subType, const RaceEntry* entry) {
  if (sender == 0) return true;
  // Votes need no entrant, because CastVote books them under the sending connection.
  if (subType <= 2) return true;
  // An entrant id of 0 or an unknown one leaves entry null, which refuses a guest here.
  if (subType == 7 || subType == 9 || subType == 10) return entry && entry->driver.connection == sender;
  return false;
}

// Restart votes of guests on an online host wait for the race to settle.
int RestartRefusal(int sender) {
  // Returns 0 when the vote may stand, otherwise a number for ActionRefusalText.
  RaceState* rs = g_raceState;
  if (!IsOnlineHosting() || sender == 0 || g_pendingOutcome || !rs || g_racePhase != kPhaseRace) return 0;
  int connections = 0;
  // Counts computers that own at least one entrant, so one that only watches does not make the
  // race a shared one.
  for (int c = 0; c < ConnectedComputerCount(); ++c) {
    bool owns = false;
    for (int i = 0; i < rs->entrantCount && !owns; ++i) owns = rs->entrants[i].driver.connection == c;
    connections += owns;
  }
  if (connections < 2) return 0;
  // The clock runs in hundredths and the start delay in seconds: clock 2500 with a delay of 10
  // gives 1500, or 15 s of racing. It is negative before the start, so even a minimum of 0 refuses
  // then.
  const int32_t raceTime = rs->raceClock - int32_t(rs->startDelay) * 100;
  const int minimum = g_cmdRestartMin > 0 ? g_cmdRestartMin : 0, atEnd = g_cmdRestartEnd > 0 ? g_cmdRestartEnd : 0;
  if (rs->resultCount == 0) return raceTime < minimum * 100 ? 55 : 0;
  // Once there is a result the wait counts from the first one: with atEnd 10 and a total of 60000,
  // votes are refused until 61000.
  if (raceTime - int32_t(rs->results[0].totalTime) < atEnd * 100) return 55;
  int racing = 0;
  for (int i = 0; i < rs->entrantCount; ++i) {
    const RaceEntry& e = rs->entrants[i];
    // Late joiners, finishers and cars in the pit lane do not hold up a restart, nor do standing
    // ones.
    if (!e.car || e.driver.joinedLate || e.car->finished || e.rules.pitLaneState != 0) continue;
    if (e.car->speed > kStandstillSpeed) ++racing;
  }
  return racing >= 2 ? 56 : 0;
}

// The entrant's car leaves the race on every computer; the caller then removes the entrant.
void TakeOut(GameSession& s, int sender, RaceEntry& e, int index, bool sounds) {
  // The report and the choice of sound read the car, so both must come before RemoveCar.
  if (e.car) {
    if (e.driver.playerType == kLocalHuman || e.driver.playerType == kRemoteHuman) {
      SendDistanceReport(*e.car, &e);
      if (IsHostOnMaster()) ReportPlayerToMaster(sender, kSpectateMasterPacket);
    }
    if (sounds) PlayUiSound(e.car->isRemote ? 2 : 4);
    s.RemoveCar(index);
  }
}

}  // namespace

const char* ActionRefusalText(int number) {
  switch (number) {
    case 55: return "Too early to restart race";
    case 56: return "Some people are still racing";
    default: return "";
  }
}

void SendActionRefusal(int connection, int number) {
  // The cancel goes out as a game message so that the votes are cleared on every computer, while
  // the text below goes to the one client.
  const uint8_t cancel[4] = {17, 8, 0, 0};
  QueueGameMessage(cancel, 4);
  // Four header bytes and 64 of text; a longer text is cut and still ends in a zero.
  uint8_t packet[68] = {43, 0, 0, 0};
  std::snprintf(reinterpret_cast<char*>(packet + 4), 64, "%s", ActionRefusalText(number));
  const int client = FindClient(connection, "CANCEL");
  if (client >= 0) SendCommandPacket(client, packet, sizeof packet);
}

void GameSession::CastVote(int connection, int kind, const char* format) {
  if (g_netSession.guestConnecting) return;
  // Voting the same way twice withdraws the vote without a message: 1 then 1 gives 0, while 1 then
  // 2 gives 2.
  if (PlayerVote(connection) == kind) {
    SetPlayerVote(connection, 0);
    SendZiZuvVote(connection, 0);
    return;
  }
  SetPlayerVote(connection, kind);
  SendZiZuvVote(connection, kind);
  // The host's own vote is counted but not announced.
  if (connection == 0) return;
  char line[160];
  std::snprintf(line, sizeof line, TranslateMessageText(format), MakeNameText(PlayerDriverName(connection)).c_str());
  AddInfoMessage(line);
}

void GameSession::HandleRaceControl(int sender, const uint8_t* m) {
  DelaySyncCheck();
  RaceState* rs = g_raceState;
  const int subType = m[1];
  int index = -1;
  // A non-null entry implies a non-null rs, which sub-types 7 and 9 rely on when they call
  // RemoveEntrant.
  RaceEntry* entry = rs && m[2] ? rs->FindById(m[2], &index) : nullptr;
  if (!SenderMayAct(sender, subType, entry)) return;
  switch (subType) {
    case 0: CastVote(sender, 1, "%s^8 voted to END RACE"); break;
    case 1: {
      CastVote(sender, 2, "%s^8 voted to RESTART");
      // The vote is booked first on every computer. RestartRefusal gives a number only on the
      // online host, so the cancel is sent once and takes the vote back everywhere.
      if (const int refusal = RestartRefusal(sender)) SendActionRefusal(sender, refusal);
      break;
    }
    case 2: CastVote(sender, 3, "%s^8 voted to QUALIFY"); break;
    case 5:
      if (replay && g_replayKeyHooks.slower) g_replayKeyHooks.slower();
      break;
    case 6:
      if (replay && g_replayKeyHooks.faster) g_replayKeyHooks.faster();
      break;
    case 7:
      StopSprRecording();
      if (!entry) break;
      TakeOut(*this, sender, *entry, index, false);
      // The name is read from the entrant's row, so the message must come before RemoveEntrant.
      NameMessage(entry->driver, "%s^8 joined the spectators", true);
      rs->RemoveEntrant(index);
      break;
    case 8:
      AddInfoMessage(TranslateMessageText("Vote cancelled"));
      CancelAllVotes();
      break;
    case 9: {
      StopSprRecording();
      if (!entry) break;
      TakeOut(*this, sender, *entry, index, true);
      const int reason = m[3];
      if (reason == 2) {
        NameMessage(entry->driver, "%s^8 took the wrong route", false);
      } else if (reason == 3) {
        NameMessage(entry->driver, "%s^8 drove into a restricted area", false);
      } else if (reason == 4) {
        // Built by hand because it joins two separately translated texts to the name.
        char line[160];
        std::snprintf(line, sizeof line, "%s^8 - %s - %s", NameOf(entry->driver).c_str(),
                      TranslateMessageText("FALSE START"), TranslateMessageText("SPECTATE"));
        AddColourMessage(line, &MessageColours[kColInfo]);
      } else if (reason != 0) {
        NameMessage(entry->driver, "%s^8 did not finish", false);
      }
      rs->RemoveEntrant(index);
      break;
    }
    case 10:
      if (!entry || !entry->car) break;
      // The flag only controls the notice; the car goes back either way.
      if (m[3]) NameMessage(entry->driver, "%s^8 returned to the pit lane", false);
      ReturnToPits(index);
      break;
    case 11:
      if (!rs) break;
      for (int i = 0; i < rs->entrantCount; ++i)
        if (rs->entrants[i].car) ReturnToPits(i);
      if (m[3]) AddInfoMessage(TranslateMessageText("All cars returned to the pit lane"));
      break;
    case 12:
      if (!rs) break;
      for (int i = 0; i < rs->entrantCount; ++i) {
        RaceEntry& e = rs->entrants[i];
        // Only the race-control text: a finisher keeps its position, WINNER or DISQUALIFIED.
        if (e.car && (m[2] == 0 || e.driver.entrantId == m[2]))
          std::memset(e.car->statusText2, 0, sizeof e.car->statusText2);
      }
      break;
    default: break;
  }
}

void HandleRaceControlMessage(const uint8_t* message, int length, int sender) {
  // HandleRaceControl reads all four bytes unchecked, so any other length is dropped here.
  if (length != 4 || !g_gameSession) return;
  g_gameSession->HandleRaceControl(sender, message);
}

void RegisterRaceControlMessages() { SetGameMessageHandler(kMsgRaceControl, HandleRaceControlMessage); }

// Nothing is carried out here; the action happens when the message is executed. Arguments are cut
// to a byte, so an entrant id of 256 would become 0, meaning all or none.
void QueueRaceControl(int subType, int entrantId, int value) {
  const uint8_t m[4] = {kMsgRaceControl, uint8_t(subType), uint8_t(entrantId), uint8_t(value)};
  QueueGameMessageRecorded(m, 4, 0);
  FlushGameMessages(0);
}

}  // namespace kvz
