#pragma once
// Code pages of 8-bit text, the "^" escapes that switch them, and the cache of two-byte characters
// drawn on demand from a system font into 512 x 512 alpha textures of 64 cells.
#include <cstdint>
#include <string>
#include <vector>

#include "ui/font.h"

namespace kvz {

namespace platform {
struct CharFont;
}

constexpr uint8_t kLeadWithPage = 0x10;
constexpr uint8_t kLeadWithoutPage = 0x20;
constexpr int kEscapePageCount = 10;
constexpr int kSymbolPage = 10;
constexpr int kCachePageMax = 64;
constexpr int kCacheCells = 64;
// UI text keys of the names of the selectable pages, in page order.
inline constexpr const char* kCodePageNameKeys[kEscapePageCount] = {
    "3h_cp_latin", "3h_cp_cente", "3h_cp_turki", "3h_cp_balti", "3h_cp_japan",
    "3h_cp_cyril", "3h_cp_greek", "3h_cp_tr_ch", "3h_cp_si_ch", "3h_cp_korea"};

struct CodePage {
  uint16_t id = 0;
  uint8_t busy = 0;
  platform::CharFont* font = nullptr;  // two-byte pages only
  int charsetSlot = -1;
  int cellHeight = 0;
  float topScale = 0, bottomScale = 0;
  FontCharEntry entries[224];
  const FontCharEntry& Entry(uint8_t c) const { return entries[c - 32]; }
};

struct ExtendedEntry {
  char16_t ch = 0;     // 0 = none
  int16_t slot = -1;   // page x 64 + cell, -1 = not cached
  uint8_t width = 0;   // 0 not measured, 255 not available, else pixels
};
struct ExtendedPage {
  CodePage* owner = nullptr;
  ExtendedEntry e[192];  // trail bytes 64..255
};

struct CharsetFont {
  int weight = 600;
  char face[64] = {};
};
extern CharsetFont g_charsetFonts[4];

struct CacheCell {
  int16_t extPage = -1;
  uint8_t trail = 0;
  uint8_t age = 0;  // 255 used this frame, 254 last frame, lower older, 0 free
};
struct GlyphCachePage {
  uint16_t used = 0;
  uint32_t texture = 0;
  CacheCell cells[kCacheCells];
};

extern std::vector<CodePage> g_codePages;
extern std::vector<ExtendedPage> g_extendedPages;
extern std::vector<GlyphCachePage> g_cachePages;
extern int g_currentCodePage, g_translationCodePage, g_keyboardCodePage;
extern bool g_wordOrderFlag;

// Replaces the tables with those of a loaded font; links lead bytes to their extended pages.
void InstallCodePages(const std::vector<FontCodePageData>& pages, const std::vector<std::vector<char16_t>>& ext);
void FreeCodePages();

void SelectCodePage(int n);
void SelectCodePageOrOut(int n, int* out);
// Page letters select a page (or store it in *out) and give 0; file-name letters give their character;
// any other letter is returned as it is.
int ApplyTextEscape(int letter, int* out = nullptr);
// Reads the display character at text[i]. A "^" escape moves i past its letter and either changes the
// colour ("^0".."^7" keep the alpha of `colour`; "^8", "^9", "^:" restore `colour`, with "^8" back to
// codePage and "^:" to page 0) and returns 0, or returns the character it stands for.
int NextTextCharacter(const char* text, size_t& i, uint32_t& cur, uint32_t colour, int codePage);
int CodePageIndexById(int id);
// Selects the translation page from its number; unknown numbers select page 0 with a warning.
void SelectTranslationCodePage(int codePageNumber, const char* wordOrder);
void UpdateKeyboardLayout(int interactive);
// The translation's page from its texts "tx_codepage" and "tx_noun_adj".
void SelectTranslationCodePage();
void SetDefaultFontWeights();

// Opens the system fonts of the two-byte pages (where any exist).
void CreateCharsetFonts();
void FreeCharsetFonts();

// -1 when the character is drawn from the cache (outputs set; slot may be -1 until it is drawn),
// else the placeholder glyph to draw.
int GetWideGlyph(const FontCharEntry& lead, uint8_t trail, uint8_t* widthPixels, float* widthUnits, int* slot);
int GetGlyphCachePage(int pageCount);
int FindOldCacheSlot(int page);
void AgeCacheSlots(int page);
void AddUnknown(int pageCount);
int CountGlyphCachePages();
void ClearGlyphCache();
void ReleaseGlyphCacheTextures();
// Renders a cached character's 64 x 64 cell image (alpha); used by AddUnknown and tests.
bool RenderCacheCell(int extPage, int trail, uint8_t* alpha64x64);

}  // namespace kvz
