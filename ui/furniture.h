#pragma once
// The standard pieces of a menu page: title bar, corner buttons, option rows (label, control and "?"
// help button), sliders with step buttons, colour pickers, list scroll bars and text fields.
#include "ui/button.h"

namespace kvz {

// Horizontal layout of a page's rows: label, control and help-button spans, and the row height.
struct RowGeometry {
  float labelX0, labelX1, controlX0, controlX1, helpX0, helpX1, rowHeight;
};
inline constexpr int kRowGeometryCount = 14;
extern const RowGeometry g_rowGeometries[kRowGeometryCount];
extern const RowGeometry* g_rowGeometry;  // the current page's

// Title and corner buttons.
void DrawScreenTitle(const char* title, int geometry, int plain);
void AddBackButton(Screen* owner, ButtonArg value, ButtonCallback callback, const char* text = nullptr);
void AddOkButton(Screen* owner, ButtonArg value, ButtonCallback callback);
void AddBackButtonWide(Screen* owner, ButtonArg value, ButtonCallback callback, const char* text,
                       const ColourBytes* colour);
void AddGoButton(Screen* owner, ButtonArg value, ButtonCallback callback, const char* text = nullptr,
                 float extraWidth = 0);
void AddCornerValueButton(Screen* owner, ButtonArg value, ButtonCallback callback, const char* text,
                          const ColourBytes* colour);
void AddPrevNextButtons(Screen* owner, ButtonCallback callback);

// Single-button rows across the label span.
void AddRowButton(Screen* owner, const char* text, float y, ButtonArg value, ButtonCallback callback);
void AddRowFramedButton(Screen* owner, const char* text, float y, ButtonArg value, ButtonCallback callback,
                        const ColourBytes* colour);
void AddRowButtonWithNote(Screen* owner, const char* text, const char* note, float y, ButtonArg value,
                          ButtonCallback callback);

// Option rows. Text-slot arrays hold the shown texts of the choices; help topics may be null.
void AddCycleRow(Screen* owner, const char* label, float y, int* value, int count, const char* const* texts,
                 ButtonCallback change, const char* helpTopic);
void AddInfoRow(Screen* owner, const char* label, float y, const char* text, const char* helpTopic);
void AddChoiceRow(Screen* owner, const char* label, float y, int* value, int count, const char* const* texts,
                  ButtonCallback change, const char* helpTopic, int style);
void AddFlagRow(Screen* owner, const char* label, float y, int* flags, int mask, const char* const* texts,
                ButtonCallback change);
void AddTextFieldRowKind(Screen* owner, const char* label, float y, char* buffer, int maxLength,
                         const char* helpTopic, int kind);
void AddTextFieldRow(Screen* owner, const char* label, float y, char* buffer, int maxLength, const char* helpTopic);
void AddPasswordFieldRow(Screen* owner, const char* label, float y, char* buffer, int maxLength,
                         const char* helpTopic);
void AddSingleByteFieldRow(Screen* owner, const char* label, float y, char* buffer, int maxLength,
                           const char* helpTopic);
void AddTextFieldAt(Screen* owner, const char* label, float labelX0, float controlX0, float controlX1, float y,
                    char* buffer, int maxLength);
void AddSpinRow(Screen* owner, const char* label, const char* format, float y, int value, int shown,
                ButtonCallback callback, const char* helpTopic);
void AddValueRow(Screen* owner, const char* label, float y, const char* text, ButtonArg value,
                 ButtonCallback callback, const char* helpTopic);
void AddFloatSliderRow(Screen* owner, const char* format, float y, float* value, float minimum, float maximum,
                       ButtonCallback callback);
void AddAngleSliderRow(Screen* owner, const char* format, float y, float* value, float minimum, float maximum,
                       ButtonCallback callback);
void AddColourRow(Screen* owner, const char* label, float y, ColourBytes* colour, int minimum, int maximum,
                  ButtonCallback callback);

// Colour picker: a swatch and three byte sliders (red, green, blue).
void AddColourSliders(Screen* owner, ButtonArg value, float x0, float y0, float x1, float y1, ColourBytes* colour,
                      int minimum, int maximum, ButtonCallback callback);
// Arrows, thumb and wheel area of a list longer than its window; firstRow must already be within range.
void AddScrollBar(Screen* owner, float listX0, float x0, float y0, float x1, float y1, int* firstRow, int visible,
                  int total);

// Row callbacks (owner, int a, pointer b).
void StepIntCallback(Screen* owner, int a, intptr_t b);
void XorFlagCallback(Screen* owner, int a, intptr_t b);
void SetIntCallback(Screen* owner, int a, intptr_t b);
void SetMinusOneCallback(Screen* owner, int a, intptr_t b);
// a: the help topic (see HelpTopicId), b: the label.
void OpenHelpCallback(Screen* owner, int a, intptr_t b);
// Help topics travel through a button's int; the number of a topic and back.
int HelpTopicId(const char* topic);
const char* HelpTopicName(int id);

// Text fields: the entry dialog for a field's buffer, and the copy of what was typed into it.
void OpenFieldEntry(Screen* owner, int maxLength, char* buffer, const char* title, int type);
void CopyEnteredText(Screen* screen, const char* text, int length);

}  // namespace kvz
