/*
 * Generates the program's entry point, which creates and runs ManagerApp.
 */
#include "ManagerApp.h"

START_JUCE_APPLICATION (ManagerApp)
