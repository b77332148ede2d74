// The tool's own main (cli/src/main.cpp) as VerezCliMain, for the connected
// CLI target: its headers come first, so that the rename touches main.cpp
// alone.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>

#include "catalog.h"
#include "commands.h"
#include "session.h"
#include "settings.h"
#include "table.h"
#include "text.h"

#define main VerezCliMain
#include "main.cpp"  // NOLINT(bugprone-suspicious-include)
#undef main
