#pragma once
// A new guest's way into a running session: the host answers its requests with the session's state
// in blocks (layout objects, entrants with their car choices and conditions, results, Players, race
// progress, settings) and finally lets it become a Player, or refuses it. The guest applies the blocks
// as they come. The same block sequence opens a multiplayer replay.
#include <cstdint>

namespace kvz {

enum InitialBlock : uint8_t {
  kBlockCarCondition = 2, kBlockEntrant = 4, kBlockCarChoice = 5, kBlockPlayer = 7, kBlockSettings = 19,
  kBlockLayout = 46, kBlockResult = 49, kBlockExtraValues = 58, kBlockProgress = 59,
};
constexpr int kLayoutBlockBytes = 132;
constexpr int kEntrantBlockBytes = 68;
constexpr int kConditionBlockBytes = 56;
constexpr int kExtraValuesBlockBytes = 68;
constexpr int kResultBlockBytes = 88;
constexpr int kPlayerBlockBytes = 60;
constexpr int kProgressBlockBytes = 132;
constexpr int kSettingsBlockBytes = 72;
constexpr int kNewUserBytes = 60;
constexpr int kRefusalBytes = 68;
constexpr int kProgressPerBlock = 8;

// Guest requests (the first byte of a command from the guest being admitted).
enum NewGuestRequest : uint8_t { kRequestNextState = 22, kRequestNewUser = 24, kRequestTcpPositions = 44 };

// Host: the transfer's stage (0 layout, 1 entrants, 2 results, 3 Players and settings, 4 done) and the
// objects or entrants of the stage already sent.
struct TransferPosition {
  int stage = 0;
  int count = 0;
};
extern TransferPosition g_transfer;

// Host: one packet from the guest being admitted, the bytes after the channel byte.
void HandleNewGuestPacket(int length, const uint8_t* bytes);
// Host: command 43 with the English text of that message to the guest being admitted, which is then
// dropped by the removal code.
void RefuseNewGuest(int message);
void RestartTransfer();
void AdvanceTransferStage();
// The blocks of the current stage to a connection index, or -1 for the multiplayer replay.
void SendInitialState(int destination);
void SendRaceProgress(int destination, bool asCommand);
// Block 59 on the receiving side: applied to the entrants' cars, or kept for when they get one.
void ApplyRaceProgress(const uint8_t* block, bool apply);
// The kept record of an entrant index (16 bytes).
const uint8_t* KeptRaceProgress(int entrant);

// Guest: what applying one block did.
enum class BlockResult { kTaken, kOwnRecord, kRefused };
// Guest: one block of the initial state (the whole NetPacket body); kOwnRecord for block 19, which
// makes this computer a Player. *connId receives the connection id the host offered.
BlockResult ApplyInitialBlock(const uint8_t* block, int length, int* connId, char* progress, int progressSize);
// The settings of block 19 (race length, wind, phase, position rate, step lead, results due).
void ApplySessionSettings(const uint8_t* block);
// Guest: forgets the Players of the previous transfer.
void BeginInitialState();

}  // namespace kvz
