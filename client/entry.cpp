#include "client/entry.h"

int runClient() { return 0; }
