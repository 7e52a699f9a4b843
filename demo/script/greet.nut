// Loaded by main.nut through the class Resource; its result is main.nut's greeting.
return "hello from greet.nut, " + ARGB2RGBA(0x11223344).tostring();
