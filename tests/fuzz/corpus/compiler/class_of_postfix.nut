class t.x++ {}
