/*
 * Builds the parts of a menu page by turning each into one or more buttons placed by a shared row
 * geometry. DrawScreenTitle picks that geometry and the row helpers read it afterwards, so the
 * title has to come first on a page. Controls are given pointers to the caller's own values, and
 * the small callbacks near the end change a value through such a pointer. Buttons with a null
 * owner and null callback are used for the parts that only display something. Help topics travel
 * as numbers that index a growing list, and text entry remembers its target buffer in one
 * file-wide pointer.
 */
#include "ui/furniture.h"

#include <deque>
#include <string>

#include "core/frame.h"
#include "core/textutil.h"
#include "core/uitext.h"
#include "ui/button_mouse.h"
#include "ui/help_panel.h"
#include "ui/text_entry.h"

namespace kvz {

const RowGeometry g_rowGeometries[kRowGeometryCount] = {
    {-0.95f, -0.3f, 0.0f, 0.1f, 0.1f, 0.2f, 0.06f},    {0.35f, 0.9f, 0.0f, 0.1f, 0.1f, 0.2f, 0.1f},
    {0.2f, 0.9f, 0.0f, 0.1f, 0.1f, 0.2f, 0.1f},        {-0.95f, -0.35f, 0.0f, 0.1f, 0.1f, 0.2f, 0.1f},
    {0.65f, 0.95f, 0.0f, 0.1f, 0.1f, 0.2f, 0.1f},      {-0.75f, -0.25f, -0.25f, 0.25f, 0.3f, 0.35f, 0.06f},
    {-0.65f, -0.25f, -0.25f, 0.15f, 0.2f, 0.25f, 0.05f}, {-1.0f, -0.65f, -0.65f, -0.3f, -0.3f, -0.2f, 0.05f},
    {0.2f, 0.6f, 0.6f, 1.0f, -0.2f, -0.1f, 0.05f},     {-0.85f, -0.5f, -0.5f, -0.15f, 0.25f, 0.35f, 0.05f},
    {0.15f, 0.5f, 0.5f, 0.85f, 0.9f, 1.0f, 0.05f},     {0.0f, 0.85f, 0.0f, 0.1f, 0.1f, 0.2f, 0.06f},
    {-0.95f, -0.65f, -0.65f, -0.25f, 0.0f, 0.0f, 0.05f}, {-0.2f, 0.1f, 0.1f, 0.5f, 0.0f, 0.0f, 0.05f},
};
// Stays in force until DrawScreenTitle gets another valid index, so it carries over from one page
// to the next.
const RowGeometry* g_rowGeometry = &g_rowGeometries[0];

namespace {

// Where CopyEnteredText puts the typed text. It is not owned, and the buffer must live until the
// entry dialog is done. There is one pointer, so only one field can be edited at a time.
char* g_fieldBuffer = nullptr;

const RowGeometry& Geo() { return *g_rowGeometry; }

// The screen argument is ignored: the label is added without owner or callback.
void AddLabel(Screen*, const char* label, float y) {
  const RowGeometry& g = Geo();
  AddButton(nullptr, g.labelX0, y, g.labelX1, y + g.rowHeight, 0, label, 0, 0, 14, &g_uiColours.textUnselected,
            nullptr);
}

// Adds nothing when the topic is null, which is how rows go without help. The topic is turned into
// a number here, and OpenHelpCallback turns it back into text.
void AddHelpButton(Screen* owner, const char* label, const char* topic, float y) {
  if (!topic) return;
  const RowGeometry& g = Geo();
  AddButton(owner, g.helpX0, y, g.helpX1, y + g.rowHeight, label, 0, HelpTopicId(topic), 0, 27,
            &g_uiColours.textUnselected, OpenHelpCallback);
}

// Copies, so that a topic built on the stack stays valid; a deque keeps them in place as it grows.
std::deque<std::string>& Topics() {
  static std::deque<std::string> topics;
  return topics;
}

// Makes four buttons: a label showing the number through the format, a step button at each end of
// the control span and the slider between them. The control span must be wider than 0.06, the room
// the two step buttons take.
void SliderRow(Screen* owner, const char* format, float y, float* value, float minimum, float maximum,
               ButtonCallback callback, int labelKind, int sliderKind) {
  const RowGeometry& g = Geo();
  // The controls are inset by 0.005 above and below, so those of neighbouring rows do not touch: a
  // row 0.06 high gets controls 0.05 high.
  float y0 = y + 0.005f, y1 = y + g.rowHeight - 0.005f;
  // The label is given the number as it is now, while the controls below get the pointer.
  AddButton(nullptr, g.labelX0, y, g.labelX1, y + g.rowHeight, *value, format, 0, 0, labelKind,
            &g_uiColours.textUnselected, nullptr);
  // The step comes from the format, so that it suits the precision shown. The left button carries
  // the minimum as its limit and the right one the maximum.
  float step = StepFromPrecision(format, sliderKind);
  AddButtonPlain(owner, g.controlX0, y0, g.controlX0 + 0.03f, y1, value, nullptr, step, minimum, 40,
                 &g_uiColours.bigText, callback);
  AddButtonPlain(owner, g.controlX1 - 0.03f, y0, g.controlX1, y1, value, nullptr, step, maximum, 39,
                 &g_uiColours.bigText, callback);
  // With entry 5 of the geometries the slider runs from -0.22 to 0.22.
  AddButton(owner, g.controlX0 + 0.03f, y0, g.controlX1 - 0.03f, y1, value, minimum, maximum, format, sliderKind,
            &g_uiColours.bigText, callback);
}

}  // namespace

// An index outside the table, such as -1, keeps the geometry of the previous title. The message
// top is set to the lower edge of the title strip, so the two -0.85 values must change together.
void DrawScreenTitle(const char* title, int geometry, int plain) {
  if (geometry >= 0 && geometry < kRowGeometryCount) g_rowGeometry = &g_rowGeometries[geometry];
  g_messageTop = -0.85f;
  if (plain)
    AddButtonPlain(nullptr, -1.0f, -1.0f, 1.0f, -0.85f, 0, title, 0, 0, 7, &g_uiColours.titleGrey, nullptr);
  else
    AddButton(nullptr, -1.0f, -1.0f, 1.0f, -0.85f, 0, title, 0, 0, 7, &g_uiColours.titleGrey, nullptr);
}

// Sets the same flag as AddBackButton but is 0.35 wide instead of 0.25 and takes its colour from
// the caller. A null text selects the standard caption.
void AddBackButtonWide(Screen* owner, ButtonArg value, ButtonCallback callback, const char* text,
                       const ColourBytes* colour) {
  g_backButtonFlag = 1;
  AddButton(owner, -1.0f, 0.85f, -0.65f, 1.0f, value, text ? text : Tx("3a_backbutt"), 0, 0, 3, colour, callback);
}

void AddBackButton(Screen* owner, ButtonArg value, ButtonCallback callback, const char* text) {
  g_backButtonFlag = 1;
  AddButton(owner, -1.0f, 0.85f, -0.75f, 1.0f, value, text ? text : Tx("3a_backbutt"), 0, 0, 3,
            &g_uiColours.buttonRed, callback);
}

// Takes the place and the flag of the back button, so a page should use one or the other.
void AddOkButton(Screen* owner, ButtonArg value, ButtonCallback callback) {
  AddBackButton(owner, value, callback, Tx("3a_capitlok"));
}

// The extra width grows to the left while the right edge stays at 1.0: 0.1 moves the left edge
// from 0.75 to 0.65.
void AddGoButton(Screen* owner, ButtonArg value, ButtonCallback callback, const char* text, float extraWidth) {
  AddButton(owner, 0.75f - extraWidth, 0.85f, 1.0f, 1.0f, value, text ? text : Tx("3a_capitlgo"), 0, 0, 3,
            &g_uiColours.buttonGreen, callback);
}

void AddCornerValueButton(Screen* owner, ButtonArg value, ButtonCallback callback, const char* text,
                          const ColourBytes* colour) {
  AddButton(owner, 0.7f, 0.85f, 0.95f, 0.95f, value, text, 0, 0, 4, colour, callback);
}

// Both arrows share one callback and differ in their value, 0 on the left and 1 on the right.
void AddPrevNextButtons(Screen* owner, ButtonCallback callback) {
  AddButtonPlain(owner, -0.15f, 0.85f, 0.0f, 0.95f, 0, "\x8B", 0, 0, 4, &g_uiColours.textUnselected, callback);
  AddButtonPlain(owner, 0.0f, 0.85f, 0.15f, 0.95f, 1, "\x9B", 0, 0, 4, &g_uiColours.textUnselected, callback);
}

void AddRowButton(Screen* owner, const char* text, float y, ButtonArg value, ButtonCallback callback) {
  const RowGeometry& g = Geo();
  AddButton(owner, g.labelX0, y, g.labelX1, y + g.rowHeight, value, text, 0, 0, 4, &g_uiColours.bigText, callback);
}

void AddRowFramedButton(Screen* owner, const char* text, float y, ButtonArg value, ButtonCallback callback,
                        const ColourBytes* colour) {
  const RowGeometry& g = Geo();
  AddButton(owner, g.labelX0, y, g.labelX1, y + g.rowHeight, value, text, 0, 0, 6, colour, callback);
}

// The note lies over the last 0.15 of the label span and is inset by about a sixth of the row
// height at top and bottom: in a row 0.06 high it is about 0.04 high. It has no owner or callback
// of its own; a null note is left out.
void AddRowButtonWithNote(Screen* owner, const char* text, const char* note, float y, ButtonArg value,
                          ButtonCallback callback) {
  const RowGeometry& g = Geo();
  float h = g.rowHeight;
  AddButton(owner, g.labelX0, y, g.labelX1, y + h, value, text, 0, 0, 5, &g_uiColours.bigText, callback);
  if (note)
    AddButton(nullptr, g.labelX1 - 0.15f, y + 0.167f * h, g.labelX1, y + h - 0.167f * h, 0, note, -1, 0, 12,
              &g_uiColours.textUnselected, nullptr);
}

// One button steps through all choices: StepIntCallback gets the count and the pointer to the
// value. The change callback rides along as an argument, since the button's own callback slot is
// taken.
void AddCycleRow(Screen* owner, const char* label, float y, int* value, int count, const char* const* texts,
                 ButtonCallback change, const char* helpTopic) {
  const RowGeometry& g = Geo();
  AddLabel(owner, label, y);
  AddButton(owner, g.controlX0, y, g.controlX1, y + g.rowHeight, value, texts, count, CallbackArg(change), 24,
            &g_uiColours.textUnselected, StepIntCallback);
  AddHelpButton(owner, label, helpTopic, y);
}

// The control is plain text in the unavailable colour without owner or callback, but the help
// button still works.
void AddInfoRow(Screen* owner, const char* label, float y, const char* text, const char* helpTopic) {
  const RowGeometry& g = Geo();
  AddLabel(owner, label, y);
  AddButton(nullptr, g.controlX0, y, g.controlX1, y + g.rowHeight, 0, text, 0, 0, 0, &g_uiColours.textUnavailable,
            nullptr);
  AddHelpButton(owner, label, helpTopic, y);
}

// Shows all choices side by side in cells of equal width; texts must hold at least count entries.
// Which cell is highlighted is decided from the value at the time of the call.
void AddChoiceRow(Screen* owner, const char* label, float y, int* value, int count, const char* const* texts,
                  ButtonCallback change, const char* helpTopic, int style) {
  const RowGeometry& g = Geo();
  AddLabel(owner, label, y);
  // Guards the division when there are no choices; the loop then adds nothing. A control span of
  // 0.5 with 4 choices gives cells 0.125 wide.
  float w = count > 0 ? (g.controlX1 - g.controlX0) / float(count) : 0;
  for (int i = 0; i < count; ++i) {
    // Style 1 reverses the order on screen only: three choices appear as 2, 1, 0, and each cell
    // still stores its own number and shows its own text.
    int f = style == 1 ? count - 1 - i : i;
    bool chosen = f == *value;
    float x0 = g.controlX0 + w * float(i);
    // The last cell ends exactly at the span's edge, so rounding in the sums leaves no gap.
    float x1 = i == count - 1 ? g.controlX1 : x0 + w;
    // Clicking the current choice again reports no change (style 3 reports it).
    ButtonArg second = chosen && style != 3 ? ButtonArg() : CallbackArg(change);
    // In style 2 a click on the chosen cell stores -1, which matches no cell, so nothing is
    // selected any more.
    ButtonCallback cb = chosen && style == 2 ? SetMinusOneCallback : SetIntCallback;
    AddButton(owner, x0, y, x1, y + g.rowHeight, value, texts[f], f, second, 26,
              chosen ? &g_uiColours.textSelected : &g_uiColours.textUnselected, cb);
  }
  AddHelpButton(owner, label, helpTopic, y);
}

// The mask goes where a cycle row has its count, and XorFlagCallback flips those bits only. Rows
// with different masks can therefore share one flags word.
void AddFlagRow(Screen* owner, const char* label, float y, int* flags, int mask, const char* const* texts,
                ButtonCallback change) {
  const RowGeometry& g = Geo();
  AddLabel(owner, label, y);
  AddButton(owner, g.controlX0, y, g.controlX1, y + g.rowHeight, flags, texts, mask, CallbackArg(change), 25,
            &g_uiColours.textUnselected, XorFlagCallback);
}

// The buffer goes in twice, as the button's value and as the text shown. The three wrappers below
// differ only in the kind they pass: 8, 9 or 10.
void AddTextFieldRowKind(Screen* owner, const char* label, float y, char* buffer, int maxLength,
                         const char* helpTopic, int kind) {
  const RowGeometry& g = Geo();
  AddLabel(owner, label, y);
  AddButtonPlain(owner, g.controlX0, y, g.controlX1, y + g.rowHeight, buffer, buffer, maxLength, label, kind,
                 &g_uiColours.textString, nullptr);
  AddHelpButton(owner, label, helpTopic, y);
}

void AddTextFieldRow(Screen* owner, const char* label, float y, char* buffer, int maxLength, const char* helpTopic) {
  AddTextFieldRowKind(owner, label, y, buffer, maxLength, helpTopic, 8);
}

void AddPasswordFieldRow(Screen* owner, const char* label, float y, char* buffer, int maxLength,
                         const char* helpTopic) {
  AddTextFieldRowKind(owner, label, y, buffer, maxLength, helpTopic, 9);
}

void AddSingleByteFieldRow(Screen* owner, const char* label, float y, char* buffer, int maxLength,
                           const char* helpTopic) {
  AddTextFieldRowKind(owner, label, y, buffer, maxLength, helpTopic, 10);
}

// The horizontal positions come from the caller; only the height follows the current geometry. The
// label ends where the field starts, and there is no help button.
void AddTextFieldAt(Screen* owner, const char* label, float labelX0, float controlX0, float controlX1, float y,
                    char* buffer, int maxLength) {
  float h = Geo().rowHeight;
  AddButton(nullptr, labelX0, y, controlX0, y + h, 0, label, 0, 0, 14, &g_uiColours.textUnselected, nullptr);
  AddButtonPlain(owner, controlX0, y, controlX1, y + h, buffer, buffer, maxLength, label, 8, &g_uiColours.textString,
                 nullptr);
}

// The number shown is separate from the value the arrows carry. The left arrow sends value and the
// right one value + 1, so with an even value such as 4 the callback gets 4 or 5 and can tell the
// direction from the lowest bit. Spin rows sharing a callback need values at least two apart.
void AddSpinRow(Screen* owner, const char* label, const char* format, float y, int value, int shown,
                ButtonCallback callback, const char* helpTopic) {
  const RowGeometry& g = Geo();
  float y1 = y + g.rowHeight;
  // Without a callback the arrows are shown but do nothing.
  Screen* arrows = callback ? owner : nullptr;
  const ColourBytes* c = callback ? &g_uiColours.textUnselected : &g_uiColours.textUnavailable;
  AddLabel(owner, label, y);
  AddButtonPlain(arrows, g.controlX0, y, g.controlX0 + 0.1f, y1, value, "\x8B", 0, 0, 0, c, callback);
  // Each arrow takes 0.1 of the control span, so the span must be wider than 0.2 for the number to
  // have room. Entry 5 leaves -0.15 to 0.15.
  AddButton(nullptr, g.controlX0 + 0.1f, y, g.controlX1 - 0.1f, y1, shown, format, 0, 0, 44, c, nullptr);
  AddButtonPlain(arrows, g.controlX1 - 0.1f, y, g.controlX1, y1, value + 1, "\x9B", 0, 0, 0, c, callback);
  AddHelpButton(owner, label, helpTopic, y);
}

void AddValueRow(Screen* owner, const char* label, float y, const char* text, ButtonArg value,
                 ButtonCallback callback, const char* helpTopic) {
  const RowGeometry& g = Geo();
  AddButton(nullptr, g.labelX0, y, g.labelX1, y + g.rowHeight, value, label, 0, 0, 20, &g_uiColours.textUnselected,
            nullptr);
  // Without a callback the value is shown in the unavailable colour and gets no owner.
  if (callback)
    AddButton(owner, g.controlX0, y, g.controlX1, y + g.rowHeight, value, text, 0, 0, 4, &g_uiColours.bigText,
              callback);
  else
    AddButton(nullptr, g.controlX0, y, g.controlX1, y + g.rowHeight, value, text, 0, 0, 4,
              &g_uiColours.textUnavailable, nullptr);
  AddHelpButton(owner, label, helpTopic, y);
}

void AddFloatSliderRow(Screen* owner, const char* format, float y, float* value, float minimum, float maximum,
                       ButtonCallback callback) {
  SliderRow(owner, format, y, value, minimum, maximum, callback, 20, 28);
}

// Differs from the float row only in the kinds. The slider kind is also passed to
// StepFromPrecision, so the step may depend on it.
void AddAngleSliderRow(Screen* owner, const char* format, float y, float* value, float minimum, float maximum,
                       ButtonCallback callback) {
  SliderRow(owner, format, y, value, minimum, maximum, callback, 22, 30);
}

// The picker is two rows high, so the next row must start at least 2 * rowHeight further down, for
// example 0.12 with rows of 0.06.
void AddColourRow(Screen* owner, const char* label, float y, ColourBytes* colour, int minimum, int maximum,
                  ButtonCallback callback) {
  const RowGeometry& g = Geo();
  AddLabel(owner, label, y);
  AddColourSliders(owner, 0, g.controlX0, y, g.controlX1, y + 2.0f * g.rowHeight, colour, minimum, maximum, callback);
}

// The left half is the swatch and the right half holds three bands, each 0.04 high in a picker of
// 0.12. The sliders get pointers into the caller's colour and edit its channels in place, so the
// colour must outlive the buttons.
void AddColourSliders(Screen* owner, ButtonArg value, float x0, float y0, float x1, float y1, ColourBytes* colour,
                      int minimum, int maximum, ButtonCallback callback) {
  float m = (x0 + x1) / 2, third = (y1 - y0) / 3;
  AddButton(owner, x0, y0, m, y1, value, value, 0, 0, 47, colour, callback);
  uint8_t* channel[3] = {&colour->r, &colour->g, &colour->b};
  const ColourBytes* shown[3] = {&MessageColours[kColRust], &MessageColours[kColLeaf], &MessageColours[kColSky]};
  for (int i = 0; i < 3; ++i)
    AddButton(owner, m, y0 + third * float(i), x1, y0 + third * float(i + 1), channel[i], minimum, maximum, value, 31,
              shown[i], callback);
}

// Drops parts as the height shrinks. From 0.121 up there are two arrows of 0.04 with the thumb
// between: a bar from 0 to 0.5 has its thumb from 0.04 to 0.46. From 0.081 up to that the arrows
// meet in the middle, and below 0.081 only the down arrow is left.
void AddScrollBar(Screen* owner, float listX0, float x0, float y0, float x1, float y1, int* firstRow, int visible,
                  int total) {
  float h = y1 - y0, mid = (y0 + y1) / 2;
  int first = *firstRow;
  const ColourBytes* c = &g_uiColours.textUnselected;
  float a = h < 0.121f ? mid : y0 + 0.04f, b = y1 - 0.04f;
  if (h >= 0.081f) AddPage10Button(owner, x0, y0, x1, a, firstRow, first, first + visible, total, 41, c, nullptr);
  if (h >= 0.121f) AddButton(nullptr, x0, a, x1, b, firstRow, first, first + visible, total, 34, c, nullptr);
  // The down arrow starts where the part above it ends, or at the top when it stands alone.
  float downFrom = h < 0.081f ? y0 : h < 0.121f ? mid : b;
  AddPage10Button(owner, x0, downFrom, x1, y1, firstRow, first, first + visible, total, 42, c, nullptr);
  // This area starts at listX0, so it covers the list as well as the bar.
  AddButton(nullptr, listX0, y0, x1, y1, firstRow, first, first + visible, total, 43, &MessageColours[kColGrey],
            nullptr);
}

// The count is checked first because a modulo by zero is undefined. With 3 choices the value goes
// 0, 1, 2, 0, and a value of -1 steps to 0.
void StepIntCallback(Screen*, int a, intptr_t b) {
  int* v = reinterpret_cast<int*>(b);
  if (v && a > 0) *v = (*v + 1) % a;
}

void XorFlagCallback(Screen*, int a, intptr_t b) {
  // Two clicks restore the old state: flags 5 with mask 4 become 1, then 5 again.
  if (int* v = reinterpret_cast<int*>(b)) *v ^= a;
}

void SetIntCallback(Screen*, int a, intptr_t b) {
  if (int* v = reinterpret_cast<int*>(b)) *v = a;
}

void SetMinusOneCallback(Screen*, int, intptr_t b) {
  if (int* v = reinterpret_cast<int*>(b)) *v = -1;
}

// The same text always yields the same number, so adding a page's buttons again does not grow the
// list. Entries are never removed, which keeps numbers already held by buttons valid. A null topic
// gives -1.
int HelpTopicId(const char* topic) {
  if (!topic) return -1;
  std::deque<std::string>& t = Topics();
  for (size_t i = 0; i < t.size(); ++i)
    if (t[i] == topic) return int(i);
  t.emplace_back(topic);
  return int(t.size()) - 1;
}

// Numbers out of range, including the -1 for a null topic, give an empty string rather than null.
const char* HelpTopicName(int id) {
  const std::deque<std::string>& t = Topics();
  return id >= 0 && size_t(id) < t.size() ? t[size_t(id)].c_str() : "";
}

void OpenHelpCallback(Screen* owner, int a, intptr_t b) {
  // A screen that already has a child opens no second one.
  if (!owner || owner->child) return;
  OpenChildScreen(owner, OpenHelpPanel(owner, reinterpret_cast<const char*>(b), HelpTopicName(a), 0));
}

void OpenFieldEntry(Screen* owner, int maxLength, char* buffer, const char* title, int type) {
  if (!buffer) return;
  // Stored before the dialog opens, because CopyEnteredText is given the text but not its
  // destination.
  g_fieldBuffer = buffer;
  OpenTextEntry(owner, CopyEnteredText, title, maxLength, maxLength, buffer, 0, type, nullptr);
}

// A length of zero or less leaves the field as it was. A null text counts as empty.
void CopyEnteredText(Screen*, const char* text, int length) {
  if (g_fieldBuffer && length > 0) CopyText(g_fieldBuffer, text ? text : "", length);
}

}  // namespace kvz
