// The conditions dialog and the naming of the recording and its outputs,
// in the main window: records out, typed lines in, read by fixed columns.
// They know nothing of windows beyond that, so any text window serves.
#pragma once

#include <functional>

#include "common/answers.hpp"
#include "common/records.hpp"
#include "common/state.hpp"
#include "common/texts.hpp"

namespace atmap::control {

// Banner, the defaults (their texts formed from default_conditions()), the
// questions; sets CONDITIONS. Ends by clearing the window.
void CONDITIONS_DIALOG(RecordSink& out, LineSource& in, const std::function<void()>& clear_window,
                       Conditions& conditions, ControlState& control, Language language);

// A typed coefficient or ratio as the dialog stores it: columns 1-4, two
// implied decimals without a point ("95" is 0.95). Throws IoError naming
// `what` when the text is no number.
float typed_real(std::string_view text, std::string_view what);
inline constexpr int TYPED_REAL_COLUMNS = 4;  // characters of a typed coefficient or ratio

// True when a typed name line fits the name's six columns: its part up to
// the first blank, without what follows a '.', counted in Shift-JIS bytes.
bool typed_name_fits(std::string_view line);

// Reads the recording's name and forms every name of the run; a name too
// long or holding a forbidden character is refused and asked again.
void NAME_FILES(RecordSink& out, LineSource& in, FileNames& names, Language language);

// The names formed from a typed six-column name (no I/O): used by NAME_FILES.
// Returns false when the base name holds a character that could leave the
// data folder ('/', '\', ':') or a control character, and then forms nothing.
bool FORM_NAMES(FileNames& names);

}  // namespace atmap::control
