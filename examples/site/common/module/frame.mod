<!DOCTYPE html>
<html>
<body>
{$tpl}
</body>
</html>
