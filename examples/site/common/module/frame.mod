<!DOCTYPE html>
<html>
<head>
<meta charset="gb2312">
<link rel="stylesheet" href="/style/site.css">
<link rel="icon" href="/favicon.ico">
{$tpl}
</div>
</body>
</html>
