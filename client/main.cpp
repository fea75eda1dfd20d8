#include "client/entry.h"

int main() { return runClient(); }
