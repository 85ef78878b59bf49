#pragma once
// Ogg Vorbis through libogg, libvorbis and libvorbisenc: the standard decoding calls one by one, so
// that the music stream above keeps its own order of pages, packets and samples, and an encoder for
// the data generator.
#include <cstdint>
#include <string>
#include <vector>

namespace kvz::platform {

struct OggDecoder;

OggDecoder* CreateOggDecoder();  // the sync layer, ready for bytes
void DestroyOggDecoder(OggDecoder* d);

// Sync layer: a buffer of size bytes to fill, then how many were written.
char* OggSyncBuffer(OggDecoder* d, int size);
void OggSyncWrote(OggDecoder* d, int bytes);
// 1 a page came out, 0 more data is needed, -1 the bytes lost sync.
int OggPageOut(OggDecoder* d);
bool OggPageEndsStream(const OggDecoder* d);
// Starts the logical stream of the last page with empty Vorbis info and comments.
void OggStartStream(OggDecoder* d);
// Submits the last page to the stream; false when it does not belong.
bool OggPageIn(OggDecoder* d);
// 1 a packet came out, 0 none is complete, -1 a gap in the data.
int OggPacketOut(OggDecoder* d);
// Header packets; false when the packet is not a Vorbis header or is corrupt.
bool OggHeaderIn(OggDecoder* d);
int OggChannels(const OggDecoder* d);
long OggRate(const OggDecoder* d);
int OggCommentCount(const OggDecoder* d);
std::string OggComment(const OggDecoder* d, int i);
// Synthesis and block state after the three headers.
bool OggStartSynthesis(OggDecoder* d);
// The last packet into the block layer; false for a damaged packet, which is skipped.
bool OggSynthesizePacket(OggDecoder* d);
// Decoded samples ready: the count, and per channel a pointer to them.
int OggPcmOut(OggDecoder* d, float*** pcm);
void OggPcmRead(OggDecoder* d, int samples);

// Encodes interleaved floats (-1..1) of 1 or 2 channels at rate as one Ogg Vorbis stream of the
// given quality (-0.1..1) with the comments ("TITLE=..."); false when the encoder refuses.
bool EncodeOggVorbis(const float* interleaved, long frames, int channels, long rate, float quality,
                     const std::vector<std::string>& comments, std::vector<uint8_t>* out);

}  // namespace kvz::platform
