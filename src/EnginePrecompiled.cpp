// The one source of orvek_engine_pch, whose only product is the precompiled header.
