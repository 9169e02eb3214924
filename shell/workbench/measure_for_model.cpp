// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/workbench/measure_for_model.h"

#include "audio/measure_table.h"
#include "common/terminal_text.h"
#include "platform/console.h"
#include "shell/measure_note.h"
#include "shell/session.h"

void TableForTheModel(const std::string& number, const std::string& name,
                      const audio::measure::Measurement& measurement) {
  if (cmdSession.load()->mode != kFaustMode) return;
  // The name is the plug-in's own text: the model gets it as the user saw it.
  const std::string heading = "VST #" + number + " (" + common::TerminalSafeLine(name) + "), 48 kHz, left and right:";
  if (KeepMeasureTable(heading, audio::measure::TableLines(measurement)))
    platform::ConsoleWrite("\x1b[36mThe table goes with your next prompt.\x1b[0m\r\n");
}
