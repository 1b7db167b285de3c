// ControlEntry: one record per control of a form dialog, made by the control
// builder, placed by the form layout and read by the dialog for painting,
// scrolling and answers; with the dialog's side structures (radio groups,
// link groups) and the control list itself. Toolkit-free: the control object
// is an abstract FormControl that the dialog fills with its own windows.
// Window thread only.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "console/markup_forms.h"

namespace tv::gui {

// Element type codes of a parsed markup form (console/markup_forms: FormElem::type).
enum : int32_t {
  DB_TEXT = 1,
  DB_STATIC = 2,
  DB_COMBOBOX = 3,
  DB_LISTBOX = 4,
  DB_SUBMIT = 5,
  DB_RESET = 6,
  DB_HIDDEN = 7,
  DB_PASSWORD = 8,
  DB_CHECKBOX = 9,
  DB_RADIO = 10,
  DB_BREAK = 11,
  DB_ADDRESS = 12,
  DB_ADDRESSDONE = 13,
  DB_BLOCKQUOTE = 14,
  DB_BLOCKQUOTEDONE = 15,
  DB_PRE = 16,
  DB_PREDONE = 17,
  DB_OL = 18,
  DB_OLDONE = 19,
  DB_UL = 20,
  DB_ULDONE = 21,
  DB_LI = 22,
  DB_TEXTAREA = 23,
  DB_FONT = 24,
  DB_FONTDONE = 25,
  DB_H = 26,
  DB_PARAGRAPH = 27,
  DB_PARAGRAPHDONE = 28,
  DB_ITALIC = 29,
  DB_ITALICDONE = 30,
  DB_BOLD = 31,
  DB_BOLDDONE = 32,
  DB_DIV = 33,
  DB_DIVDONE = 34,
  DB_HR = 35,
  DB_TABLE = 36,
  DB_TABLEDONE = 37,
  DB_TDATA = 44,
  DB_TROW = 48,
  DB_TDATADONE = 49,
  DB_TROWDONE = 50,
  DB_TABLESTART = 51,
  DB_CENTER = 52,
  DB_CENTERDONE = 53,
  DB_IMG = 54,
  DB_CUSTOM = 55,
  DB_ANCHOR = 56,
  DB_ANCHORDONE = 57,
  DB_BASEFONT = 58,
  DB_BASEFONTDONE = 59,
};

// Alignment codes shared with the markup parser.
enum : int32_t {
  ALIGN_BOTTOM = 3,
  ALIGN_LEFT = 4,
  ALIGN_CENTER = 5,
  ALIGN_RIGHT = 6,
  ALIGN_TOP = 7,
  VALIGN_MIDDLE = 9,
};

// Window style bits an entry asks for (the values of the classic window
// styles, so traces and tests compare with the documented numbers). The
// dialog maps them onto its toolkit's controls.
namespace style {
inline constexpr uint32_t WS_CHILD = 0x40000000;
inline constexpr uint32_t WS_VISIBLE = 0x10000000;
inline constexpr uint32_t WS_DISABLED = 0x08000000;
inline constexpr uint32_t WS_VSCROLL = 0x00200000;
inline constexpr uint32_t WS_GROUP = 0x00020000;
inline constexpr uint32_t WS_TABSTOP = 0x00010000;
inline constexpr uint32_t ES_MULTILINE = 0x0004;
inline constexpr uint32_t ES_PASSWORD = 0x0020;
inline constexpr uint32_t ES_AUTOVSCROLL = 0x0040;
inline constexpr uint32_t ES_AUTOHSCROLL = 0x0080;
inline constexpr uint32_t ES_READONLY = 0x0800;
inline constexpr uint32_t ES_WANTRETURN = 0x1000;
inline constexpr uint32_t BS_DEFPUSHBUTTON = 0x0001;
inline constexpr uint32_t BS_AUTOCHECKBOX = 0x0003;
inline constexpr uint32_t BS_RADIOBUTTON = 0x0004;
inline constexpr uint32_t BS_NOTIFY = 0x4000;
inline constexpr uint32_t CBS_DROPDOWNLIST = 0x0003;
inline constexpr uint32_t LBS_NOINTEGRALHEIGHT = 0x0100;
inline constexpr uint32_t LBS_EXTENDEDSEL = 0x0800;
inline constexpr uint32_t SS_NOTIFY = 0x0100;
}  // namespace style

// A rectangle in dialog client pixels: left, top, right, bottom.
struct Rect32 {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  int32_t width() const { return right - left; }
  int32_t height() const { return bottom - top; }
  bool operator==(const Rect32&) const = default;
};

// What kind of control object an entry carries. The builder picks it; the
// layout only makes static texts (segments of a broken text, spacers).
enum class ControlKind : int32_t {
  none = 0,
  edit,           // text entry, password, text area
  anchor_static,  // static text of DB_STATIC (may belong to a link group)
  plain_static,   // static of DB_LI
  button,         // push button without SRC
  check_box,
  radio,
  combo,          // drop-down list
  list_box,
  image,          // picture: DB_IMG, DB_CUSTOM, push button with SRC
  sort_marker,    // the picture of a sortable header cell
  colour_block,   // background of DB_DIVDONE, DB_HR, DB_TABLEDONE, DB_TDATA
};

// The three pictures of a sort marker, numbered as their bitmap resources;
// the dialog draws them.
enum class SortMarker : int32_t {
  unsorted = 198,    // a sortable column that is not the sort column
  ascending = 199,   // the sort column, ascending
  descending = 200,  // the sort column, descending
};

// The control object of an entry. The dialog subclasses it with its toolkit's
// window (made in the creating pass; none before); the layout and the tests
// use only `kind` and the colour block's settings.
class FormControl {
 public:
  explicit FormControl(ControlKind kind) : kind(kind) {}
  virtual ~FormControl() = default;
  FormControl(const FormControl&) = delete;
  FormControl& operator=(const FormControl&) = delete;

  ControlKind kind;
  // Colour blocks: the fill colour, whether it was given, the border width
  // and its two colours (first, second) in the builder's order.
  int32_t fill_colour = 0;
  int32_t colour_given = 0;
  int32_t border_width = 0;
  int32_t border_colour_1 = 0;
  int32_t border_colour_2 = 0;
  // Anchor statics: made while a link group was being filled.
  int32_t in_link = 0;
};

struct LinkGroup;

// ControlEntry: one per element of the form (and per segment or spacer the
// layout adds), in element order in the dialog's control list.
struct ControlEntry {
  ControlEntry* next_tab = nullptr;  // next in the circular tab-order chain, or none
  ControlEntry* prev_tab = nullptr;  // previous in that chain, or none
  int32_t id = 0;                    // control id; -1 statics, pictures, rules, table ends; 0 until given
  std::unique_ptr<FormControl> control;  // the control object, or none
  void* dropdown_child = nullptr;    // the drop-down's inner edit window (set by the dialog), opaque here
  console::FormElem* elem = nullptr;     // its element (in the FormHead, or `owned_elem`)
  int32_t text_colour = 0;           // text colour in force when made (0x00BBGGRR)
  int32_t background_colour = 0;     // background colour in force when made
  int32_t new_line = 0;              // took over the pending line break / moved to a new line
  int32_t segment = 0;               // a continuation line of a broken static text
  int32_t owns_element = 0;          // `owned_elem` holds the element (sort marker, spacer)
  LinkGroup* link_group = nullptr;   // the link group the entry belongs to, or none
  int32_t align = 4;                 // alignment in force (ALIGN_LEFT, ALIGN_CENTER, ALIGN_RIGHT)
  std::string text;                  // button caption; radio NAME; static text line; saved edit text
  Rect32 rect;                       // given by the layout
  Rect32 prev_rect;                  // kept by the layout
  uint32_t window_style = 0;         // style:: bits for the window's creation
  int32_t saved_selection = 0;       // selection saved when an ONCHANGE list took the focus
  int32_t edit_height = 0;           // drop-downs: height of the edit part (pixels)
  int32_t line_number = 0;           // layout line number
  std::unique_ptr<console::FormElem> owned_elem;  // the element when `owns_element`

  int32_t type() const { return elem ? elem->type : 0; }
};

// The control list: stable positions (iterators stay valid while other
// entries are inserted or removed).
using ControlList = std::list<std::unique_ptr<ControlEntry>>;
using ControlPos = ControlList::iterator;

// Radio group: one per distinct NAME (exact comparison), in order of first
// appearance; the ids run from the first to the last button of that NAME.
struct RadioGroup {
  int32_t first_id = 0;
  int32_t last_id = 0;
  std::string name;
};

// Link group: one per DB_ANCHOR element.
struct LinkGroup {
  std::string target;                  // the A element's HREF (its VALUE)
  std::string message;                 // its MESSAGE
  std::vector<ControlEntry*> members;  // entries of the link, in list order
  void remove(const ControlEntry* e) {
    std::erase(members, e);
  }
};

// The dialog's controls and side structures, as the builder makes them and
// the layout places them.
struct FormControls {
  console::FormHead* form = nullptr;  // the parsed form (table rows are padded in place)
  ControlList controls;                // m_controls
  std::vector<RadioGroup> radio_groups;  // m_radioGroups
  std::list<LinkGroup> anchor_groups;    // m_anchorGroups (stable addresses)
  ControlEntry* tab_head = nullptr;      // first entry of the tab-order chain, or none

  // Removes the entry at `pos` (leaving its link group) and returns the next position.
  ControlPos erase(ControlPos pos) {
    if ((*pos)->link_group) (*pos)->link_group->remove(pos->get());
    return controls.erase(pos);
  }
};

}  // namespace tv::gui
