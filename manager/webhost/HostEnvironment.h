#pragma once

/** Sets the host's environment before GTK starts; WebKit's own processes
    inherit it. Nothing the person has set is changed. */
void prepareHostEnvironment (bool darkGround);
