return "AÃÿXYZ";
