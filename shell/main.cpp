// The executable: it takes no options of its own.
#include "shell/start_app.h"

int main() { return nimbo::shell::program_entry(); }
