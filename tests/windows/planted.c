/* A DU20RAVA.DLL that nobody installed: the companion stand-in with one
   more export, "Planted", by which a host tells it from the genuine one.
   run_smoke.sh puts it in the host's current directory and in a folder on
   PATH, where a DLL planted by someone else would be. */
#include "../../companion/du20rava.c"

COMPANION_EXPORT int COMPANION_CALL Planted(void) { return 1; }
