/*
 * Chooses and checks the programs the sweep launches, refusing through refuse when a needed one
 * cannot run. The pair program is the user's PROGRAM, unless the sweep measures without one; then
 * it is --probe or the default probe. A mesh program is chosen only when no user PROGRAM is given
 * and the engine is not pairs.
 */
#include "given/programs.h"

#include "given/diagnostics.h"
#include "given/program.h"

namespace sweep {

Programs take_programs(const Options &options, const Programs &defaults) {
  Programs programs;
  const bool measured = options.measure && !options.program_given;
  programs.pair = !measured
                      ? options.program
                      : (options.probe.empty() ? defaults.pair : options.probe);
  const std::string problem = program_problem(programs.pair);
  if (!problem.empty()) {
    refuse(measured ? "the measuring program: " + problem +
                          " (give --probe, or --no-measure)"
                    : problem);
  }
  // The mesh runs its own exchange: not with a PROGRAM of the user's.
  if (options.program_given || options.engine == EngineChoice::pairs) {
    return programs;
  }
  programs.mesh = options.mesh.empty() ? defaults.mesh : options.mesh;
  const std::string mesh_problem = program_problem(programs.mesh);
  if (!mesh_problem.empty()) {
    // A default mesh that cannot run is dropped silently, but one named by --mesh or required by
    // --engine mesh refuses the whole run.
    if (options.engine == EngineChoice::mesh || !options.mesh.empty()) {
      refuse("the mesh: " + mesh_problem + " (give --mesh, or --engine pairs)");
    }
    programs.mesh.clear(); // none installed beside the sweep
  }
  return programs;
}

} // namespace sweep
