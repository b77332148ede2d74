// The walkthrough compiled as C++: the same source, through the same header.
#include "walkthrough.c"
