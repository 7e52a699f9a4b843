local t = {a = ++e--}
