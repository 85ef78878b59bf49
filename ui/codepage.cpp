/*
 * Keeps the table of code pages and draws the characters of the two-byte pages into cache textures
 * on demand. InstallCodePages fills the table and links each extended page to its owner, then
 * CreateCharsetFonts opens the fonts that measuring and drawing need. GetWideGlyph gives a
 * character's width and cache slot. For quads of g_textBatch that still wait for a picture,
 * AddUnknown picks a cell, draws into it and records the link both in the cell and in the
 * character's entry. The rest reads text escapes, which change the colour or the code page.
 */
#include "ui/codepage.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "core/uitext.h"
#include "core/textutil.h"
#include "platform/glyphs.h"
#include "ui/message.h"
#include "ui/text.h"

namespace kvz {

// Extended pages hold pointers into this vector, so resizing it means linking them again.
std::vector<CodePage> g_codePages;
std::vector<ExtendedPage> g_extendedPages;
std::vector<GlyphCachePage> g_cachePages;
CharsetFont g_charsetFonts[4];
int g_currentCodePage = 0, g_translationCodePage = 0, g_keyboardCodePage = 0;
bool g_wordOrderFlag = false;

namespace {
struct SlotInfo {
  int pageId;
  const char* lang;
  const char* preferred;
  const char* name;
};
// Preferred faces are free fonts of the system's packages.
const SlotInfo kSlots[4] = {{932, "ja", "WenQuanYi Micro Hei", "SHIFTJIS"},
                            {950, "zh-tw", "WenQuanYi Micro Hei", "CHINESEBIG5"},
                            {936, "zh-cn", "WenQuanYi Micro Hei", "GB2312"},
                            {949, "ko", "WenQuanYi Micro Hei", "HANGUL"}};
// The place of a letter is the index of its page: J selects page 4.
const char kPageLetters[kEscapePageCount + 1] = "LETBJCGHSK";

int SlotOfPage(int id) {
  for (int i = 0; i < 4; ++i)
    if (kSlots[i].pageId == id) return i;
  return -1;
}
}  // namespace

void InstallCodePages(const std::vector<FontCodePageData>& pages, const std::vector<std::vector<char16_t>>& ext) {
  FreeCodePages();
  g_codePages.resize(pages.size());
  g_extendedPages.resize(ext.size());
  for (size_t i = 0; i < pages.size(); ++i) {
    CodePage& cp = g_codePages[i];
    cp.id = uint16_t(pages[i].id);
    cp.charsetSlot = SlotOfPage(cp.id);
    std::memcpy(cp.entries, pages[i].entries, sizeof cp.entries);
  }
  // An extended page has 192 entries, for trail bytes 64 to 255. A shorter table leaves the
  // remaining entries as they were constructed.
  for (size_t i = 0; i < ext.size(); ++i)
    for (int t = 0; t < 192 && size_t(t) < ext[i].size(); ++t) g_extendedPages[i].e[t].ch = ext[i][size_t(t)];
  // Done last, because the owners are pointers to elements of g_codePages, which has its final
  // size by now.
  for (auto& cp : g_codePages)
    for (auto& en : cp.entries)
      if ((en.flags & kLeadWithPage) && en.glyph < g_extendedPages.size()) g_extendedPages[en.glyph].owner = &cp;
  g_currentCodePage = g_translationCodePage = g_keyboardCodePage = 0;
}

void FreeCodePages() {
  g_codePages.clear();
  g_extendedPages.clear();
}

void SelectCodePage(int n) { SelectCodePageOrOut(n, nullptr); }

// An index out of range becomes 0. With out given, the result goes there and the current page
// stays as it is.
void SelectCodePageOrOut(int n, int* out) {
  if (n < 0 || size_t(n) >= g_codePages.size()) n = 0;
  if (out)
    *out = n;
  else
    g_currentCodePage = n;
}

// Returns 0 when the letter chose a page and there is nothing to draw, otherwise the character to
// draw. An unknown letter stands for itself, so a doubled caret gives one caret.
int ApplyTextEscape(int letter, int* out) {
  for (int i = 0; i < kEscapePageCount; ++i) {
    if (letter == kPageLetters[i]) {
      SelectCodePageOrOut(i, out);
      return 0;
    }
  }
  switch (letter) {
    case 'a': return '*';
    case 'c': return ':';
    case 'd': return '\\';
    case 'l': return '<';
    case 'q': return '?';
    case 'r': return '>';
    case 's': return '/';
    case 't': return '"';
    case 'v': return '|';
    default: return letter;
  }
}

int CodePageIndexById(int id) {
  for (size_t i = 0; i < g_codePages.size(); ++i)
    if (g_codePages[i].id == id) return int(i);
  return -1;
}

void SelectTranslationCodePage(int number, const char* wordOrder) {
  int i = CodePageIndexById(number);
  // Only pages that an escape letter can reach are accepted for the translation.
  if (i < 0 || i >= kEscapePageCount) {
    i = 0;
    AddErrorMessage("Warning : translation uses an unknown codepage");
  }
  g_translationCodePage = i;
  g_wordOrderFlag = wordOrder && std::strcmp(wordOrder, "na") == 0;
}

void UpdateKeyboardLayout(int interactive) {
  // The keyboard's page follows the language of the locale.
  const char* lang = std::getenv("LC_ALL");
  // An empty variable counts as unset, and the first one filled decides.
  if (!lang || !*lang) lang = std::getenv("LC_CTYPE");
  if (!lang || !*lang) lang = std::getenv("LANG");
  int id = 1252;
  if (lang) {
    struct {
      const char* prefix;
      int id;
    } const map[] = {{"ja", 932}, {"zh_TW", 950}, {"zh_HK", 950}, {"zh", 936}, {"ko", 949}, {"ru", 1251},
                     {"uk", 1251}, {"bg", 1251}, {"el", 1253}, {"tr", 1254}, {"pl", 1250}, {"cs", 1250},
                     {"hu", 1250}, {"sk", 1250}, {"lt", 1257}, {"lv", 1257}, {"et", 1257}};
    // The first match wins, so zh_TW and zh_HK have to stand before the plain zh, which takes the
    // other Chinese locales.
    for (const auto& m : map)
      if (std::strncmp(lang, m.prefix, std::strlen(m.prefix)) == 0) {
        id = m.id;
        break;
      }
  }
  int page = CodePageIndexById(id);
  // Keeps the -1 that page is about to lose, so the message can tell an unknown page from page 0.
  int found = page;
  if (page < 0) page = 0;
  // Also returns without a message when the page wasn't found and page 0 is already set.
  if (page == g_keyboardCodePage) return;
  g_keyboardCodePage = page;
  char line[128];
  const char* name = found >= 0 && found < kEscapePageCount ? Tx(kCodePageNameKeys[found]) : (interactive ? Tx("3a_unkntype") : "?");
  std::snprintf(line, sizeof line, "%s : %s", interactive ? Tx("3a_heyb_hdr") : "kb", name);
  if (interactive)
    AddColourMessage(line, &MessageColours[kColInfo]);
  else
    WriteLog(line);
}

void SelectTranslationCodePage() {
  SelectTranslationCodePage(TextToInt(Tx("tx_codepage")), Tx("tx_noun_adj"));
}

void SetDefaultFontWeights() {
  for (auto& f : g_charsetFonts) f.weight = 600;
}

void CreateCharsetFonts() {
  for (auto& cp : g_codePages) {
    // Pages that have a font are passed over, so a repeated call only fills the gaps.
    if (cp.charsetSlot < 0 || cp.font) continue;
    const SlotInfo& s = kSlots[cp.charsetSlot];
    CharsetFont& cf = g_charsetFonts[cp.charsetSlot];
    if (cf.weight < 100 || cf.weight > 900) cf.weight = 600;
    std::string face;
    cp.busy = 1;
    // Asks for the face stored from an earlier opening before the preferred one. The name of the
    // face found comes back and is stored below.
    cp.font = platform::OpenCharFont(s.lang, cf.face[0] ? cf.face : s.preferred, cf.weight, 64, &face);
    cp.busy = 0;
    if (!cp.font) {
      WriteLogFormat("no fonts available : %s", s.name);
      continue;
    }
    // Inked rows of "E" give the cell height and the placement of the cache quads.
    uint8_t img[64 * 64];
    platform::DrawCharBitmap(cp.font, u'E', img, 64, 64, 64);
    int top = -1, bottom = -1;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x)
        if (img[y * 64 + x] >= 128) {
          if (top < 0) top = y;
          bottom = y;
        }
    // A font that draws no E gives no height to scale by, so it is closed and the page stays
    // without a font.
    if (top < 0) {
      WriteLogFormat("could not create font : %s", s.name);
      platform::CloseCharFont(cp.font);
      cp.font = nullptr;
      continue;
    }
    // Both scales are relative to the height of the E. With ink in rows 10 to 49 the height is 40,
    // topScale is 7 * 0.78 / 40 = 0.1365 and bottomScale is 55 * 0.78 / 40 = 1.0725.
    cp.cellHeight = bottom - top + 1;
    cp.topScale = float(top - 3) * 0.78f / float(cp.cellHeight);
    cp.bottomScale = float(62 - (top - 3)) * 0.78f / float(cp.cellHeight);
    std::snprintf(cf.face, sizeof cf.face, "%s", face.c_str());
  }
}

// The font handles live in the code pages, so this has to run before the pages are cleared.
void FreeCharsetFonts() {
  for (auto& cp : g_codePages) {
    platform::CloseCharFont(cp.font);
    cp.font = nullptr;
  }
}

// Returns -1 on success and fills the outputs that were asked for; otherwise it returns a
// substitute glyph and leaves them alone. A bad lead or trail byte or a missing font gives the
// placeholder, a character that can't be shown the other one.
int GetWideGlyph(const FontCharEntry& lead, uint8_t trail, uint8_t* widthPixels, float* widthUnits, int* slot) {
  if (trail < 64 || !(lead.flags & kLeadWithPage) || lead.glyph >= g_extendedPages.size()) return kPlaceholderGlyph;
  ExtendedPage& ep = g_extendedPages[lead.glyph];
  if (!ep.owner || !ep.owner->font || ep.owner->cellHeight <= 0) return kPlaceholderGlyph;
  ExtendedEntry& e = ep.e[trail - 64];
  if (e.ch == 0) return kNotAvailableGlyph;
  // Measured once and then kept: 0 means not yet measured and 255 not drawable. Other widths stop
  // at 62, the number of columns RenderCacheCell copies.
  if (e.width == 0) {
    int w = platform::CharFontWidth(ep.owner->font, e.ch);
    e.width = (w < 1 || w > 240) ? 255 : uint8_t(std::min(w, 62));
  }
  if (e.width == 255) return kNotAvailableGlyph;
  if (widthPixels) *widthPixels = e.width;
  // Scaled so that the height of the E is 7 units: a character 40 pixels wide in a font with
  // height 40 is 7 units wide.
  if (widthUnits) *widthUnits = float(e.width) * 7.0f / float(ep.owner->cellHeight);
  if (slot) *slot = e.slot;
  return -1;
}

int GetGlyphCachePage(int pageCount) {
  int best = -1;
  // Looks for the page with the lowest count among the first pageCount; on a tie the earlier one
  // stays.
  for (int i = 0; i < pageCount && size_t(i) < g_cachePages.size(); ++i)
    if (best < 0 || g_cachePages[size_t(i)].used < g_cachePages[size_t(best)].used) best = i;
  if (best >= 0 && g_cachePages[size_t(best)].used < kCacheCells) return best;
  if (g_cachePages.size() >= size_t(kCachePageMax)) {
    AddErrorMessage("All character caches are full");
    return -1;
  }
  char name[32];
  std::snprintf(name, sizeof name, "CACHE%dAONLY", int(g_cachePages.size()));
  GlyphCachePage page;
  // Without a device the page is added with no texture, and AddUnknown then skips the upload.
  if (TextDeviceReady()) {
    std::vector<uint8_t> clear(512 * 512, 0);
    page.texture = CreateAlphaTexture(name, 512, 512, clear.data());
    if (!page.texture) {
      AddErrorMessage((std::string("Can't create : ") + name).c_str());
      return -1;
    }
  }
  g_cachePages.push_back(page);
  return int(g_cachePages.size()) - 1;
}

// The lowest age wins, so unfilled cells at 0 go first. Cells at 255 are never given away, and -1
// means the page has nothing else.
int FindOldCacheSlot(int page) {
  const GlyphCachePage& p = g_cachePages[size_t(page)];
  int best = 0;
  for (int c = 1; c < kCacheCells; ++c)
    if (p.cells[c].age < p.cells[best].age) best = c;
  if (p.cells[best].age < 255) return best;
  WriteLog("Could not find an old slot");
  return -1;
}

void AgeCacheSlots(int page) {
  // Ages stop at 1, because 0 stands for a cell that holds no character.
  for (auto& c : g_cachePages[size_t(page)].cells)
    if (c.age > 1 && c.age != 255) --c.age;
}

bool RenderCacheCell(int extPage, int trail, uint8_t* out) {
  // Cleared first, so every failure below leaves a blank cell. The trail here counts from 0, which
  // is the trail byte less 64.
  std::memset(out, 0, 64 * 64);
  if (extPage < 0 || size_t(extPage) >= g_extendedPages.size() || trail < 0 || trail >= 192) return false;
  ExtendedPage& ep = g_extendedPages[size_t(extPage)];
  if (!ep.owner || !ep.owner->font) return false;
  const ExtendedEntry& e = ep.e[trail];
  uint8_t img[64 * 64];
  if (!platform::DrawCharBitmap(ep.owner->font, e.ch, img, 64, 64, 64)) return false;
  int w = e.width == 255 ? 0 : e.width;
  // Copies 62 by 62 pixels, starting one row down in the source. The last two rows and columns of
  // the cell stay empty and keep neighbours apart.
  for (int y = 0; y < 62; ++y)
    for (int x = 0; x < 62 && x < w; ++x) out[y * 64 + x] = img[(y + 1) * 64 + x];
  return true;
}

void AddUnknown(int pageCount) {
  TextBatch& b = *g_textBatch;
  int page = GetGlyphCachePage(pageCount);
  if (page < 0) return;
  for (int i = 0; i < b.count && b.missing > 0; ++i) {
    GlyphQuad& q = b.quads[size_t(i)];
    if (q.texture != kWaitingForCache) continue;
    // Ages the full page so that its older cells come nearer to reuse, then asks again among all
    // pages, including any just added.
    if (g_cachePages[size_t(page)].used >= kCacheCells) {
      AgeCacheSlots(page);
      page = GetGlyphCachePage(int(g_cachePages.size()));
      if (page < 0) return;
    }
    int cell = FindOldCacheSlot(page);
    if (cell < 0) return;  // nothing left this frame: the rest stays undrawn
    GlyphCachePage& p = g_cachePages[size_t(page)];
    CacheCell& c = p.cells[cell];
    // Packs page and cell into one number: cell 5 of page 2 is slot 133.
    int16_t slot = int16_t(page * 64 + cell);
    // The character that held the cell loses its slot, or GetWideGlyph would go on reporting a
    // picture that has been replaced.
    if (c.age != 0 && c.extPage >= 0 && size_t(c.extPage) < g_extendedPages.size()) {
      ExtendedEntry& old = g_extendedPages[size_t(c.extPage)].e[c.trail];
      if (old.slot != slot) WriteLog("Extra page character does not refer to this slot");
      old.slot = -1;
    }
    c.extPage = q.extPage;
    c.trail = q.trail;
    // Keeps the cell from being handed out again for the next character in this loop.
    c.age = 255;
    g_extendedPages[size_t(q.extPage)].e[q.trail].slot = slot;
    uint8_t img[64 * 64];
    if (!RenderCacheCell(q.extPage, q.trail, img)) WriteLog("AddUnknown : Could not draw text");
    // The texture holds 8 by 8 cells of 64 pixels: cell 13 starts at x 320, y 64. After a failed
    // drawing the blank picture is still uploaded.
    if (p.texture) UpdateAlphaTexture(p.texture, (cell % 8) * 64, (cell / 8) * 64, 64, 64, img);
    // Every quad of the batch waiting for this character takes the cell.
    int16_t ext = q.extPage;
    uint8_t trail = q.trail;
    // Starts at the current quad, since those before it have been dealt with.
    for (int j = i; j < b.count; ++j) {
      GlyphQuad& w = b.quads[size_t(j)];
      if (w.texture == kWaitingForCache && w.extPage == ext && w.trail == trail) {
        w.texture = uint8_t(4 + page);
        w.glyph = slot;
        --b.missing;
        ++p.used;
      }
    }
    if (b.missing <= 0) {
      AgeCacheSlots(page);
      return;
    }
  }
}

int CountGlyphCachePages() { return int(g_cachePages.size()); }

void ClearGlyphCache() {
  // Has to come before the pages are dropped, as they hold the texture handles.
  ReleaseGlyphCacheTextures();
  g_cachePages.clear();
  for (auto& ep : g_extendedPages)
    for (auto& e : ep.e) {
      e.slot = -1;
      // Forces a new measurement, since the font may differ by the next use.
      e.width = 0;
    }
  ResetTextBatches();
}

void ReleaseGlyphCacheTextures() {
  for (auto& p : g_cachePages) {
    if (p.texture) ReleaseAlphaTexture(p.texture);
    // The pages and their cell records stay; only the pictures are gone.
    p.texture = 0;
  }
}

// Leaves i on the last character read, so the caller still steps past it. A return of 0 means only
// the state changed, and a caret at the end of the text is returned as itself.
int NextTextCharacter(const char* text, size_t& i, uint32_t& cur, uint32_t colour, int codePage) {
  int c = uint8_t(text[i]);
  if (c != '^' || !text[i + 1]) return c;
  int n = uint8_t(text[++i]);
  if (n >= '0' && n <= '7') {
    // The digit's bits switch on red (1), green (2) and blue (4), while the alpha of the base
    // colour is kept: 5 gives red and blue, 0xFF00FF.
    cur = (colour & 0xFF000000u) | ((n & 1) ? 0xFF0000u : 0) | ((n & 2) ? 0xFF00u : 0) | ((n & 4) ? 0xFFu : 0);
    return 0;
  }
  // All three bring back the base colour; 8 also selects the caller's code page and the colon page
  // 0.
  if (n == '8' || n == '9' || n == ':') {
    cur = colour;
    if (n == '8') SelectCodePage(codePage);
    if (n == ':') SelectCodePage(0);
    return 0;
  }
  return ApplyTextEscape(n);
}

}  // namespace kvz
