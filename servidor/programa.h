// The server program as one call: reads the command line, settles the data
// folder and the configuration, makes sure no second server starts from the
// stick, sends its output to the log on the stick, opens the services,
// announces itself, shows the icon and the panel, and runs the main loop.
// Each system's entry calls it: main (servidor_de_medicao.cpp), and Py_Main
// in the Windows runtime library (python313_windows.cpp).
//
// REQUIRES: called once, on the process's first thread, before any other
// thread of the program starts; the program folder is settled before
// (servidor::define_pasta_do_programa where it is not beside the executable).
#pragma once

#include <string>
#include <vector>

namespace servidor {

// `argumentos`: the options, without the program's own name; `programa`:
// the name the usage text shows. Returns the exit status (0, 1, 2 or 3).
// Threads of the server may still run when it returns: the caller must end
// the process without destroying static objects.
int executa(const std::vector<std::string>& argumentos, const std::string& programa);

}  // namespace servidor
