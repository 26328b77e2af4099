/*
 * Hands the process over to the shell and returns its status.
 */
#include "lib/run.hpp"

int main() { return tenquill::run(); }
