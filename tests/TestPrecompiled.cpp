// The one source of orvek_test_pch, whose only product is the precompiled header.
