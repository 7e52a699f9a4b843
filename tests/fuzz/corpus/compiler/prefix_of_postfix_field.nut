local t = {p = 1}
--t.p--
