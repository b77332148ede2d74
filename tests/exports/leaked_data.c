/* Data that a library build could let out by mistake: linked into a copy of
   the shared object with the same version script, it must make the export
   check fail.  One object of each kind: read-only, initialised, zeroed. */
__attribute__((visibility("default"))) const int VQ_leaked_table[4] = {1, 2, 3, 4};
__attribute__((visibility("default"))) int VQ_leaked_value = 1;
__attribute__((visibility("default"))) int VQ_leaked_counter;
