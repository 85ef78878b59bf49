/*
 * Decodes and encodes Ogg Vorbis with libogg and libvorbis. For decoding, bytes enter through
 * OggSyncBuffer and OggSyncWrote, OggPageOut cuts them into pages, OggPageIn feeds a page to the
 * stream and OggPacketOut yields packets. The first three packets go to OggHeaderIn; after
 * OggStartSynthesis the others go to OggSynthesizePacket, and samples leave through OggPcmOut and
 * OggPcmRead. The decoder holds one current page and one current packet, so each must be used
 * before the next is fetched. EncodeOggVorbis runs the whole opposite path in one call.
 */
#include "platform/ogg_vorbis.h"

#include <ogg/ogg.h>
#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>

#include <cstring>

namespace kvz::platform {

// The two flags record which library states have been initialised: stream, info and comment with
// streamStarted, dsp and block with synthesisStarted. Calls that need a state test its flag first,
// and destruction clears only what was set up.
struct OggDecoder {
  ogg_sync_state sync;
  ogg_stream_state stream;
  ogg_page page;
  ogg_packet packet;
  vorbis_info info;
  vorbis_comment comment;
  vorbis_dsp_state dsp;
  vorbis_block block;
  bool streamStarted = false;
  bool synthesisStarted = false;
};

OggDecoder* CreateOggDecoder() {
  OggDecoder* d = new OggDecoder;
  std::memset(&d->page, 0, sizeof d->page);
  std::memset(&d->packet, 0, sizeof d->packet);
  ogg_sync_init(&d->sync);
  return d;
}

// Tears down in reverse order of setup: the block belongs to the dsp state, which in turn refers
// to info.
void DestroyOggDecoder(OggDecoder* d) {
  if (!d) return;
  if (d->synthesisStarted) {
    vorbis_block_clear(&d->block);
    vorbis_dsp_clear(&d->dsp);
  }
  if (d->streamStarted) {
    ogg_stream_clear(&d->stream);
    vorbis_comment_clear(&d->comment);
    vorbis_info_clear(&d->info);
  }
  ogg_sync_clear(&d->sync);
  delete d;
}

char* OggSyncBuffer(OggDecoder* d, int size) { return ogg_sync_buffer(&d->sync, size); }
void OggSyncWrote(OggDecoder* d, int bytes) { ogg_sync_wrote(&d->sync, bytes); }

int OggPageOut(OggDecoder* d) {
  const int r = ogg_sync_pageout(&d->sync, &d->page);
  return r > 0 ? 1 : (r == 0 ? 0 : -1);
}

// The header pointer is null until a first page has come out, thanks to the memset at creation.
bool OggPageEndsStream(const OggDecoder* d) { return d->page.header && ogg_page_eos(&d->page) != 0; }

void OggStartStream(OggDecoder* d) {
  if (d->streamStarted) return;
  // The stream accepts only pages with this serial number, so a page must already have come out of
  // OggPageOut.
  ogg_stream_init(&d->stream, ogg_page_serialno(&d->page));
  vorbis_info_init(&d->info);
  vorbis_comment_init(&d->comment);
  d->streamStarted = true;
}

bool OggPageIn(OggDecoder* d) { return d->streamStarted && ogg_stream_pagein(&d->stream, &d->page) == 0; }

int OggPacketOut(OggDecoder* d) {
  if (!d->streamStarted) return 0;
  const int r = ogg_stream_packetout(&d->stream, &d->packet);
  return r > 0 ? 1 : (r == 0 ? 0 : -1);
}

bool OggHeaderIn(OggDecoder* d) {
  return d->streamStarted && vorbis_synthesis_headerin(&d->info, &d->comment, &d->packet) == 0;
}

// Still 0 after OggStartStream, until the first header packet has been taken in.
int OggChannels(const OggDecoder* d) { return d->streamStarted ? d->info.channels : 0; }
long OggRate(const OggDecoder* d) { return d->streamStarted ? d->info.rate : 0; }
int OggCommentCount(const OggDecoder* d) { return d->streamStarted ? d->comment.comments : 0; }

std::string OggComment(const OggDecoder* d, int i) {
  if (!d->streamStarted || i < 0 || i >= d->comment.comments || !d->comment.user_comments[i]) return {};
  // The stored length is used, so a zero byte inside a comment does not cut it short.
  return std::string(d->comment.user_comments[i], size_t(d->comment.comment_lengths[i]));
}

bool OggStartSynthesis(OggDecoder* d) {
  // A repeated call reports true without initialising again; a call before OggStartStream reports
  // false.
  if (!d->streamStarted || d->synthesisStarted) return d->synthesisStarted;
  if (vorbis_synthesis_init(&d->dsp, &d->info) != 0) return false;
  vorbis_block_init(&d->dsp, &d->block);
  d->synthesisStarted = true;
  return true;
}

bool OggSynthesizePacket(OggDecoder* d) {
  if (!d->synthesisStarted || vorbis_synthesis(&d->block, &d->packet) != 0) return false;
  return vorbis_synthesis_blockin(&d->dsp, &d->block) == 0;
}

int OggPcmOut(OggDecoder* d, float*** pcm) {
  if (!d->synthesisStarted) return 0;
  const int n = vorbis_synthesis_pcmout(&d->dsp, pcm);
  return n > 0 ? n : 0;
}

// Marks samples as consumed. Until then OggPcmOut returns the same ones again, so samples must not
// exceed its last count.
void OggPcmRead(OggDecoder* d, int samples) {
  if (d->synthesisStarted) vorbis_synthesis_read(&d->dsp, samples);
}

bool EncodeOggVorbis(const float* interleaved, long frames, int channels, long rate, float quality,
                     const std::vector<std::string>& comments, std::vector<uint8_t>* out) {
  if (channels < 1 || channels > 2) return false;
  vorbis_info vi;
  vorbis_info_init(&vi);
  if (vorbis_encode_init_vbr(&vi, channels, rate, quality) != 0) {
    vorbis_info_clear(&vi);
    return false;
  }
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  for (const std::string& c : comments) vorbis_comment_add(&vc, c.c_str());
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, 0x4B565A);  // a fixed serial number: the same input gives the same file
  ogg_packet header, headerComment, headerCode;
  vorbis_analysis_headerout(&vd, &vc, &header, &headerComment, &headerCode);
  ogg_stream_packetin(&os, &header);
  ogg_stream_packetin(&os, &headerComment);
  ogg_stream_packetin(&os, &headerCode);
  ogg_page og;
  auto emit = [&](const ogg_page& page) {
    out->insert(out->end(), page.header, page.header + page.header_len);
    out->insert(out->end(), page.body, page.body + page.body_len);
  };
  // Flushing puts the three headers on pages of their own, so that audio starts on a fresh page as
  // Vorbis requires.
  out->clear();
  while (ogg_stream_flush(&os, &og) != 0) emit(og);

  constexpr long kChunk = 1024;
  long done = 0;
  bool ended = false, allWritten = false;
  while (!ended) {
    // 2500 frames go in as 1024, 1024 and 452; the next pass finds n = 0 and signals the end.
    const long n = frames - done < kChunk ? frames - done : kChunk;
    // Reached only when the pass that signalled the end produced no page with the end-of-stream
    // mark.
    if (allWritten) {
      // Whatever the encoder still holds goes out with the last page.
      while (ogg_stream_flush(&os, &og) != 0) emit(og);
      break;
    }
    if (n > 0) {
      float** buffer = vorbis_analysis_buffer(&vd, int(n));
      // The encoder wants one array per channel. In stereo with done = 1024, frame i = 3 of
      // channel 1 comes from index 2 * 1027 + 1 = 2055.
      for (long i = 0; i < n; ++i)
        for (int c = 0; c < channels; ++c) buffer[c][i] = interleaved[channels * (done + i) + c];
      vorbis_analysis_wrote(&vd, int(n));
      done += n;
    } else {
      // Writing 0 samples tells the encoder the input is over, so it marks its last packet as the
      // end of the stream.
      vorbis_analysis_wrote(&vd, 0);
      allWritten = true;
    }
    // One write may complete no block or several, and each block may yield packets that fill
    // pages, hence the nested loops.
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet op;
      while (vorbis_bitrate_flushpacket(&vd, &op)) {
        ogg_stream_packetin(&os, &op);
        while (ogg_stream_pageout(&os, &og) != 0) {
          emit(og);
          if (ogg_page_eos(&og)) ended = true;
        }
      }
    }
  }
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return true;
}

}  // namespace kvz::platform
