/* A host program built against VEREZ as a user builds one: through
   pkg-config, find_package(verez) or add_subdirectory.  It checks that the
   header and the library it was linked with belong together, that the
   companion library is found (installed beside the library), and that a
   call into the library works.  Prints three lines; exits 0 when all hold. */
#include <stdio.h>
#include <string.h>

#include <verez/verez.h>

int main(void) {
  Money amount;
  const char *text;
  int32_t initialised;

  printf("verez %s\n", VEREZ_VERSION_STRING);
  initialised = VQAPI_InitSystem(5);
  printf("companion %s\n", initialised == 1 ? "loaded" : "not found");
  VQAPI_StrToMoney("-12.5", &amount);
  text = VQAPI_MoneyToStr(amount);
  printf("money %s\n", text);
  return initialised == 1 && strcmp(text, "-12.50") == 0 ? 0 : 1;
}
