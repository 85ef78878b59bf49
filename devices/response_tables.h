#pragma once
// Response curves built once at start-up: the tyre model reads A (longitudinal) and C (lateral), and the
// game-state checksum covers A+B and C+D as two 544-byte runs, so they must come out bit for bit alike.
#include <cstddef>
#include <cstdint>

namespace kvz {

struct ResponseTable {
  float peak;           // p
  float end;            // e
  float initialScale;   // s x p
  float step;           // e / 64
  float values[64];     // curve at step, 2 step, ..., 64 step
};
static_assert(sizeof(ResponseTable) == 272);

// A, B, C, D in this order: each pair lies contiguously for the checksum.
struct ResponseTables {
  ResponseTable a, b, c, d;
};
static_assert(sizeof(ResponseTables) == 4 * 272);

extern ResponseTables g_responseTables;

void BuildResponseTable(ResponseTable& table, float s, float p, float k, float y1, float e, float y2);
void BuildResponseTables();

// The tyre model's view: the longitudinal set starts at A and the lateral set at C, each pair holding
// the curve for firm ground and then the one for loose ground.
inline const ResponseTable& LongitudinalCurve(bool loose) { return loose ? g_responseTables.b : g_responseTables.a; }
inline const ResponseTable& LateralCurve(bool loose) { return loose ? g_responseTables.d : g_responseTables.c; }

// Linear lookup: below one step the value rises from 0 to the first sample, then neighbouring samples
// are interpolated, and from the last sample on the curve stays flat.
float LookUpResponse(const ResponseTable& table, float x);

// Little-endian bytes of a table (272 bytes), the form the checksum reads.
void ResponseTableBytes(const ResponseTable& table, uint8_t out[272]);

}  // namespace kvz
