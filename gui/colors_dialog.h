// ColorsDialog ("Colors"): the 36 console colours as swatches with their
// labels in their groups; a click on a swatch (its edges included) opens the
// colour chooser, and OK stores the working colours in the colour table,
// writes them to the settings file and reports which kinds of colours
// changed. Cancel leaves the table as it was. Window thread only.
#pragma once

#include <array>
#include <cstdint>

#include <wx/dialog.h>

namespace tv::gui {

class ColorsDialog : public wxDialog {
 public:
  explicit ColorsDialog(wxWindow* parent);

  // The flags OK hands on: the console's colours (indexes 4, 5, 9, 10, 14),
  // the active title (0, 2), the inactive title (1, 3).
  bool console_colours_changed() const { return console_changed_; }
  bool active_title_changed() const { return active_changed_; }
  bool inactive_title_changed() const { return inactive_changed_; }
  uint32_t working(int index) const { return working_[static_cast<size_t>(index)]; }
  wxWindow* swatch(int index) const { return swatches_[static_cast<size_t>(index)]; }

  // A press at a screen point: the chooser for the swatch under it (edges
  // count as inside); true when it was on a swatch.
  bool press_at(const wxPoint& screen_point);
  // OK: the table, the settings file and the flags.
  void accept();

 private:
  void choose(int index);

  std::array<uint32_t, 36> working_{};
  std::array<wxWindow*, 36> swatches_{};
  bool console_changed_ = false, active_changed_ = false, inactive_changed_ = false;
};

}  // namespace tv::gui
