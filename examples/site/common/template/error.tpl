<!DOCTYPE html>
<html>
<head>
<title>{$web_name} - System Error</title>
<style>body{font:14px sans-serif;margin:40px}.error{border:1px solid #c00;padding:12px 20px}</style>
</head>
<body>
<div class="error">
<h1>System Error</h1>
<p>{$err_info}</p>
<p><a href="{$web_url}">{$web_name}</a> | <a href="{$dir}">Home</a> | {$now}</p>
</div>
</body>
</html>
