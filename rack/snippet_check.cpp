// SPDX-License-Identifier: GPL-3.0-or-later
#include "rack/snippet_check.h"

#include "faust/check_instance.h"
#include "faust/engine_host.h"
#include "plexar/remote/host_process.h"
#include "plexar/remote/remote_vst.h"
#include "rack/rack.h"

SnippetSound CheckSnippetSound(VST& record, const std::string& code, const std::vector<float>& sourceLeft,
                               const std::vector<float>& sourceRight, std::string* facts) {
  // Both outputs are cleared first, so a check never hands back an error or facts left over from
  // an earlier one.
  record.error.clear();
  facts->clear();
  std::string error;
  if (!ModelCodeAllowed(code, &error)) return ReportCompileError(record, error), SnippetSound::kNotCompiled;
  if (plexar::remote::HostsConfigured()) {
    // One call: the host compiles, runs every block itself and answers with the facts.
    if (!plexar::Succeeded(plexar::remote::CheckFaustInHost(code, sourceLeft, sourceRight, facts, &error)))
      return ReportCompileError(record, error), SnippetSound::kNotCompiled;
  } else {
    // The probe is a local entry whose destructor unloads its instance on every return below, so
    // the instance never reaches the rack.
    VST probe;
    probe.file = record.file;
    if (!OpenCompiledInProcess(probe, code)) {
      record.error = probe.error;
      // Only a compilation failure fills the probe's error; when it is empty the load failed
      // before compiling, with no engine object or no plug-in instance, so the code was never
      // judged.
      return probe.error.empty() ? SnippetSound::kNotChecked : SnippetSound::kNotCompiled;
    }
    *facts = faust::CheckInstance(*probe.plugin, sourceLeft, sourceRight);
  }
  return facts->empty() ? SnippetSound::kSound : SnippetSound::kFaulty;
}
